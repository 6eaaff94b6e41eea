// A progress line on standard error for long runs: percent done, rate and
// time left. On a terminal it appears once a run has gone on for a second,
// is redrawn at most ten times a second and is erased when the run ends,
// however it ends (ProgressErase runs in the signal guard too). Asked for
// where standard error is not a terminal, it is a plain line each time
// another tenth of the work is done. What a run answers never depends on it.
// Any thread may tell how far the work is: plain lines come from the one
// that passes a tenth, one line at a time; on a terminal only the thread
// that set the line up draws, so that the signal guard's erasing is the
// last word. Backed by tests/cli_e2e_test.cpp
// (a pseudo-terminal, a pipe, --progress and --quiet).
#pragma once

namespace common {

enum class Show { kAuto, kAlways, kNever };

// Once per run, as it starts: the program's name and when to show the line.
void ProgressSetup(const char* prog, Show show);

// A stretch of work of total units begins; unit is "B" for bytes (shown as
// kB/s, MB/s, ...), or a name for counted things ("labels").
void ProgressStart(double total, const char* unit);

// done units of the stretch so far, from any thread; cheap when nothing is
// to be drawn.
void ProgressAt(double done);

// The work is over: a drawn line is erased.
void ProgressEnd();

// Erases a drawn line. Safe in a signal handler.
void ProgressErase();

}  // namespace common
