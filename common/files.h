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
  bool sync = false;  // --sync: on the disk before the run ends well
  Way way = Way::kStream;
  bool claimed = false;  // emptied and guarded (ClaimOutputs)
  bool made = false;     // created by this run, and not yet claimed
  std::string final;     // for a temporary: the file it replaces, symlinks resolved
  std::string hidden;    // for a temporary: its name in that folder, once it has one
  int keep = -1;         // for a temporary: the output itself, until it is emptied
  int folder = -1;       // for a temporary with sync: its folder, flushed after the rename
  int lock = -1;         // for standard output written in place: where its lock is held
};

// The input for reading: "-" is standard input (descriptor 0). -1 with a
// reason when the file cannot be opened, or is a directory.
int OpenInput(const std::string& name, std::string& why);

// Whether a and b name the same file: the same regular file under any name,
// a standard stream ("-" stands for descriptor aStream or bStream) as that
// file or as the other stream, or the same name yet to be made.
bool SameFile(const std::string& a, int aStream, const std::string& b, int bStream);

// Opens o.name for writing (created when missing) and chooses how the answer
// goes into it: a regular file with one link through a temporary beside it,
// one with more links (and standard output that is a regular file) in place,
// the rest as a stream; o.sync is read. Nothing is emptied yet. "" or the
// refusal ("cannot open for writing: ...", "cannot make a temporary file in
// DIR: Too many open files"); the output is then as it was.
std::string OpenOutput(Output& o);

// The opened outputs of a run take the answer: those written in place are
// locked (flock; a run waits for another that holds one, the locks taken in
// the files' order so that no two runs wait for each other), then each is
// emptied (cut back to where the answer starts) and guarded. "" or the
// refusal, naming outs[failed].
std::string ClaimOutputs(Output* const outs[], int count, int& failed);

// The answer, length bytes from o.base, is complete: the temporary takes the
// output's place, or the file is closed (standard output is left just past
// the answer); with o.sync all of it is on the disk first (a temporary's
// folder too, after the rename). 0, or the errno of what failed (the output
// is then empty).
int CommitOutput(Output& o, off_t length);

// A failure: a claimed output is left empty (cut back to where the answer
// started), one not yet claimed as it was (a file the run made is removed);
// any temporary is removed.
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
