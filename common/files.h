// The two files of a run and the signal guard over them.
//
// What an output holds, however a run ends:
// - A named regular file: created or emptied when the run starts, and the
//   answer is written into a temporary file in the same folder (unnamed
//   where the file system allows, O_TMPFILE; else a hidden name made with
//   O_EXCL), which takes the output's place by rename once it is complete
//   and closed. So the output holds nothing or the whole answer at every
//   moment, two runs at once leave one whole answer, and a kill that no
//   program can catch (SIGKILL) leaves it empty. A symlink is followed (its
//   target gets the answer); the target's mode bits and owner are kept.
// - Written in place instead: a file with more than one hard link, one in a
//   folder that takes no new file, one whose owner a new file could not
//   carry, and standard output that is a regular file. A failure or a
//   guarded signal cuts such a file back to where the answer started.
// - Standard output opened for appending (>>): the answer goes at its end,
//   by plain writes; a failure cuts it back to its length at the start.
// - A pipe, FIFO, terminal or device: the answer is streamed as it is made.
// Other threads run with the guarded signals blocked (Spawn), so the guard
// runs on the thread that opened the outputs. When other threads write to a
// regular file too, each of their writes is announced (EnterWrite), so that
// a guard that must cut the file back waits for it; a write to a regular
// file never waits for long. Writes that may wait without end (a pipe) are
// made by the opening thread alone.
// Backed by tests/cli_e2e_test.cpp.
#pragma once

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

// The input for reading: "-" is standard input. nullptr with a reason (the
// file cannot be opened, or it is a directory).
std::FILE* OpenInput(const std::string& name, std::string& why);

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
// are ignored, so that such a write fails and is reported. Up to two outputs.
void Guard(const Output& o);
// The output needs no more care (complete, or given up).
void Unguard(const Output& o);

// A thread that runs f with the guarded signals blocked.
std::thread Spawn(std::function<void()> f);

// Around a write to a regular file from a thread made by Spawn: false once
// a guarded signal is ending the run (then nothing more may be written).
bool EnterWrite();
void LeaveWrite();

// Writes all of s; 0, or the errno of the failure.
int WriteAll(int fd, const char* s, std::size_t len);

}  // namespace common
