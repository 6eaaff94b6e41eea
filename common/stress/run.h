// COMMAND run on the user's behalf, one case at a time a thread: in a fresh
// folder under the search's own temporary folder, in a session and process
// group of its own, its standard output and error into unnamed files of
// bounded size (RLIMIT_FSIZE; no core files), --memory as its address space,
// every other descriptor closed, its signal mask and dispositions reset; never
// through a shell. Its whole group is ended (SIGTERM, then SIGKILL after a
// grace) at its time-out, when the case is decided and when the search stops;
// a group that outlives its leader is finished while the thread goes on with
// its next cases, and this process is its members' subreaper, so that the
// group's number stays theirs until its last member is reaped here.
// Needs: Linux 5.3 or later (pidfds); not the thread sanitizer (its clone
// cannot share the memory of a process whose other threads clone too, and
// a fork under it can hang before the exec). Time: a clone, an exec and a wait a run,
// plus the folder made and removed. Memory: the answer read, up to the bound.
// Threads: any number, each with its own Runner.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace common {

// COMMAND as it is run: its first word found once, its words as given.
struct Command {
  std::vector<std::string> words;  // as given; words[0] as the user wrote it
  std::string path;                // the file words[0] names, as an absolute path
  std::vector<char*> argv;         // words, null-ended
  std::vector<std::string> given;  // the user's environment, as this process started with it
  std::vector<char*> env;          // given, null-ended
};

// Finds COMMAND's first word: from folder (where the search was started)
// when it holds a slash, else on PATH as env gives it (as execvp looks).
// COMMAND gets env, the user's environment (common/threads.h). "" or why
// it cannot be started ("not found", "is not executable").
std::string FindCommand(Command& c, const std::vector<std::string>& words, char* const* env,
                        const std::string& folder);

// The limits of one run.
struct RunLimits {
  double timeout = 10;           // seconds from its start to its leader's end
  double grace = 0.5;            // seconds between SIGTERM and SIGKILL
  std::int64_t bound = 1 << 20;  // bytes any file it writes may reach (RLIMIT_FSIZE)
  std::int64_t memory = 0;       // bytes of address space; 0: as this process has it
};

// How a run ended, and what it left.
struct Ran {
  int status = 0;           // exit status, when it exited
  int signal = 0;           // the signal that ended it, else 0
  bool late = false;        // no end within the time-out: ended by this program
  bool stopped = false;     // the search was stopped (SIGINT, SIGTERM) while it ran
  bool endless = false;     // its answer reached the bound
  int failed = 0;           // errno of what kept COMMAND from starting (its folder, its exec)
  bool exec = false;        // that was the exec
  std::string answer;       // the default output file's bytes if it made one, else standard output's
  std::string errors;       // the first bytes of its standard error
  double seconds = 0;       // from its start to its leader's end
};

// Groups sent SIGTERM whose members outlive the case, each with its folder,
// until they are gone (then the folder goes too) or SIGKILLed.
struct Dying {
  pid_t group = 0;
  double deadline = 0;  // when SIGKILL follows
  bool killed = false;
  std::string folder;  // its run folder, under the search's folder
};

// One thread's runs.
struct Runner {
  int root = -1;              // the search's temporary folder
  std::vector<Dying> dying;  // groups still being ended
  std::vector<char> stack;   // for the clone that execs COMMAND
};

// The search's folder: a new temporary folder under TMPDIR (else /dev/shm
// when it is a memory file system this process may write in, else /tmp), this
// process the subreaper of every COMMAND's descendants, SIGINT, SIGTERM and
// SIGHUP caught (Stopped()), descriptors 0 to 2 open. "" or why not.
std::string StartRuns(const char* prog, char** env);

// Runs COMMAND on input (the bytes of the file named name in its folder,
// and of its standard input); output: the default output file's name.
Ran RunOnce(Runner& r, const Command& c, const RunLimits& limits, const char* name,
            const std::string& input, const char* output);

// Ends what r still has running (waiting out the grace, then SIGKILL) and
// removes its folders.
void EndRuns(Runner& r);

// After every Runner is ended: the search's folder goes, stray children of
// this process (that left their groups) are reaped, the signals caught are
// let go. The signal that stopped the search, or 0.
int FinishRuns();

// The signal that stopped the search (SIGINT, SIGTERM, SIGHUP), or 0.
int Stopped();

// Removes name under folder parent (AT_FDCWD: the current folder), whatever
// it holds, following no symlink; folders without write or search
// permission are given them first.
void RemoveTree(int parent, const char* name);

}  // namespace common
