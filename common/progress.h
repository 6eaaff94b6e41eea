// The progress line on standard error. On a terminal, once a run has gone on
// for TREES_PROGRESS_DELAY seconds (default 1), one line with the share done,
// the rate and the time left, redrawn at most ten times a second by the thread
// that set it up, erased when the run ends however it ends. Asked for off a
// terminal (--progress), a plain line each time another tenth is done, from
// whichever thread passes it. What a run answers never depends on it.
// Needs: ProgressSetup first. Time: O(1) a call. Memory: O(1).
// Threads: ProgressAt from any thread; ProgressErase in a signal handler.
#pragma once

namespace common {

enum class Show { kAuto, kAlways, kNever };

// Once per run, as it starts: the program's name, when to show the line, and
// the environment (main's third argument), for TREES_PROGRESS_DELAY.
void ProgressSetup(const char* prog, Show show, char** env);

// A phase of the run, total units of work, begins; unit is "B" for bytes
// (shown as kB/s, MB/s, ...), or a name for counted things ("labels").
void ProgressStart(double total, const char* unit);

// done units of the phase so far, from any thread; cheap when nothing is
// to be drawn.
void ProgressAt(double done);

// The work is over: a drawn line is erased.
void ProgressEnd();

// Erases a drawn line. Safe in a signal handler.
void ProgressErase();

// Seconds on a monotonic clock, from any thread: the line's, and any other
// time a run keeps.
double Clock();

}  // namespace common
