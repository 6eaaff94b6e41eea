// The signal guard over a run's outputs: the catchable signals that end a
// run leave each guarded output as a failure does (a file written in place
// cut back to where its answer starts, a named temporary removed), erase the
// progress line and end the run by the same signal. Threads made by Spawn run
// with the guarded signals blocked, so that the handler runs on the thread
// that owns the outputs, and announce each write to a regular file
// (EnterWrite), which the handler waits for before it cuts a file back.
// Needs: Guard and Unguard from the thread that opened the outputs; at most
// three outputs at once.
// Time: O(1) a call; the handler waits only for writes to regular files.
// Memory: O(1). Threads: EnterWrite/LeaveWrite from any thread.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <thread>

namespace common {

// From now on the catchable signals that end a run (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU; not those
// ignored from the start) leave the output written through fd as a failure
// does: cut back to base when cutBack (written in place), else the temporary
// named hidden, if any, removed. SIGPIPE and SIGXFSZ are ignored, so that
// such a write fails and is reported.
void Guard(int fd, off_t base, bool cutBack, const std::string& hidden);

// The guarded temporary written through fd now has the name hidden.
void GuardName(int fd, const std::string& hidden);

// The output written through fd needs no more care (complete, or given up).
void Unguard(int fd);

// The signals the guard catches, for threads made elsewhere to block.
sigset_t GuardedSignals();

// A thread that runs f with the guarded signals blocked.
std::thread Spawn(std::function<void()> f);

// Around a write to a regular file from a thread made by Spawn: false once
// a guarded signal is ending the run (then nothing more may be written).
bool EnterWrite();
void LeaveWrite();

}  // namespace common
