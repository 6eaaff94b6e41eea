// The memory a run can still take, from what the system says: MemAvailable in
// /proc/meminfo; the room left in the process's memory cgroup and in each of
// its ancestors, cgroup v2 (memory.max less memory.current) and cgroup v1
// (memory.limit_in_bytes less memory.usage_in_bytes); and the room left under
// RLIMIT_AS (the limit less the address space in use, VmSize). Both programs
// ask before sizing their tables and refuse a tree that does not fit rather
// than meet the kernel's out-of-memory killer.
// Backed by tests/common_test.cpp (sample texts and a cgroup layout made for
// the test) and the end-to-end memory refusals of both programs.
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
