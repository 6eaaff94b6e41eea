// The memory a run can still take: the least of MemAvailable, the room left
// in the process's memory cgroup and every ancestor's (v1 and v2, found
// through mountinfo) and the room left under RLIMIT_AS. Read from /proc and
// the cgroup files once a run, at its first check of a need of 8 MiB or more.
#pragma once

#include <string>

namespace common {

// Parsers of the files' texts; each gives bytes, or -1 when the text does not say.
double MemAvailable(const std::string& meminfo);
double VmSize(const std::string& status);

// The least room the system tells, or -1 when it tells none. The files are
// read under root: "" for this system, a folder laid out like it for a test
// (root/proc/self/cgroup, root/proc/self/mountinfo, root/proc/meminfo, and
// the cgroup mounts that mountinfo names, under root too).
double Room(const std::string& root = "");

// "" when need bytes fit in Room(), read at the first check of a run (a
// later check's need counts what the run took since), or are below 8 MiB;
// otherwise the refusal, e.g. "the table needs 76295.9 MiB of memory and
// 23743.7 MiB is available".
std::string NoRoom(const char* what, double need);

// "12.3 MiB"
std::string MiB(double bytes);

}  // namespace common
