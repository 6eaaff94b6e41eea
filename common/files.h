// A run's outputs and the signal guard over them: how each kind of output is
// opened, completed or given up (the README says what each holds however a
// run ends), threads that run with the guarded signals blocked, and writes.
// At most three outputs a run. Threads made by Spawn run with the guarded
// signals blocked and announce each write to a regular file (EnterWrite);
// all the rest is for the thread that opened the outputs.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace common {

enum class Way { kStream, kInPlace, kAppend, kTemp, kNamedTemp };

struct Output {
  std::string name;   // as given; "-" for standard output
  int fd = -1;        // where the answer is written
  off_t base = 0;     // where the answer starts in fd
  bool seek = false;  // a regular file that may be reserved and written at offsets
  Way way = Way::kStream;
  std::string final;   // for a temporary: the file it replaces, symlinks resolved
  std::string hidden;  // for a temporary: its name in that folder, once it has one
  int keep = -1;       // for a temporary: the output itself, emptied and kept open
};

// The input for reading: "-" is standard input (descriptor 0). -1 with a
// reason when the file cannot be opened, or is a directory.
int OpenInput(const std::string& name, std::string& why);

// Whether a and b name the same file: the same regular file under any name,
// a standard stream ("-" stands for descriptor aStream or bStream) as that
// file or as the other stream, or the same name yet to be made.
bool SameFile(const std::string& a, int aStream, const std::string& b, int bStream);

// Creates or empties o.name and readies o for the answer; 0 or an errno.
int OpenOutput(Output& o);

// The answer, length bytes from o.base, is complete: the temporary takes the
// output's place, or the file is closed (standard output is left just past
// the answer). 0, or the errno of what failed (the output is then empty).
int CommitOutput(Output& o, off_t length);

// A failure: the output is left empty (cut back to where the answer
// started), and any temporary removed.
void AbandonOutput(Output& o);

// From now on the catchable signals that end a run (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU; not those
// ignored from the start) leave the outputs as a failure does, erase the
// progress line and then end the run by the same signal. SIGPIPE and SIGXFSZ
// are ignored, so that such a write fails and is reported. Up to three outputs.
void Guard(const Output& o);
// The output needs no more care (complete, or given up).
void Unguard(const Output& o);

// A thread that runs f with the guarded signals blocked.
std::thread Spawn(std::function<void()> f);

// The signals the guard catches, for threads made elsewhere to block.
sigset_t GuardedSignals();

// Around a write to a regular file from a thread made by Spawn: false once
// a guarded signal is ending the run (then nothing more may be written).
bool EnterWrite();
void LeaveWrite();

// Writes all of s; 0, or the errno of the failure.
int WriteAll(int fd, const char* s, std::size_t len);

}  // namespace common
