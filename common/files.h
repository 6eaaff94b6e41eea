// A run's outputs: how each kind of output is opened, claimed, completed or
// given up (the README says what each holds however a run ends), under the
// signal guard (guard.h), and writes. At most three outputs a run; all of it
// is for the thread that opened the outputs but WriteAll.
// Needs: a run's outputs opened by OpenOutput before ClaimOutputs.
// Time: O(1) system calls an output (a lock may wait for another run).
// Memory: O(1).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "common/guard.h"

namespace common {

// Bytes a pipe is asked to hold, a pipe FILE of --check or a pipe the table
// is written into: a writer that fills a pipe of the usual 64 KiB waits for
// its reader every few writes.
constexpr int kPipeBytes = 1 << 20;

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

// Writes all of s; 0, or the errno of the failure.
int WriteAll(int fd, const char* s, std::size_t len);

// Lets a pipe fd hold kPipeBytes (when it holds fewer); nothing for
// anything else.
void WidenPipe(int fd);

// The bytes from..to of fd are written: when the room is tight (room.h,
// TightRoom), they go to the disk at once and leave the page cache, so that
// a memory cgroup never holds more of an answer than a block (its dirty
// pages are the ones it cannot drop while the disk is busy); else nothing.
// From any thread; nothing for a pipe or a terminal.
void Unload(int fd, off_t from, off_t to);

}  // namespace common
