// The memory a run can still take: the least of MemAvailable, the room left
// in the process's memory cgroup and every ancestor's that sets a limit (v1
// and v2, found through mountinfo; the page cache a group could drop, its
// inactive file pages, counts as room) and the room left under RLIMIT_AS.
// Read from /proc and the cgroup files once a run, at its first check.
// Needs: the checks from one thread. Time: O(size of those files) at the
// first check, O(1) after. Memory: O(1).
#pragma once

#include <string>

namespace common {

// Parsers of the files' texts; each gives bytes, or -1 when the text does not say.
double MemAvailable(const std::string& meminfo);
double VmSize(const std::string& status);
// A group's memory.stat: the inactive file pages (of it and its children), 0 when it does not say.
double Dropped(const std::string& stat, bool v2);

// The least room the system tells, or -1 when it tells none. The files are
// read under root: "" for this system, a folder laid out like it for a test
// (root/proc/self/cgroup, root/proc/self/mountinfo, root/proc/meminfo, and
// the cgroup mounts that mountinfo names, under root too).
double Room(const std::string& root = "");

// "" when need bytes fit in Room(), read at the first check of a run, less
// 256 KiB for what a memory group charges beside the bytes a need counts
// (a later check's need counts what the run took since); otherwise the
// refusal, e.g. "the table needs 76295.9 MiB of memory and 23743.7 MiB is
// available". Every need is checked, however small: a need is all the run
// will touch from then on, threads and buffers too.
std::string NoRoom(const char* what, double need);

// A need the run will have, whose check comes later (a reader refuses the
// first fault in file order): Spare() leaves room for it.
void Reserve(double need);

// What the checks so far leave over: the room less the largest need passed
// or reserved and what Hold was told (read as a check reads it); -1 when the system
// tells no room.
double Spare();

// Whether the room at the run's first check is less than kTightRoom: then
// the page cache of what a run writes counts against it, and an answer's
// bytes leave the cache as they are written (files.h, Unload). False when
// the system tells no room.
constexpr double kTightRoom = 256.0 * (1 << 20);
bool TightRoom();

// The run now holds bytes more that its needs do not count (the threads it
// started, a reader's blocks), or fewer when bytes < 0: later checks count
// them.
void Hold(double bytes);

// "12.3 MiB"
std::string MiB(double bytes);

}  // namespace common
