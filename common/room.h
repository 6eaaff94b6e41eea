// Memory a run can still take, from what the system says: MemAvailable in
// /proc/meminfo, the room left in the process's own cgroup v2 (memory.max less
// memory.current) and the room left under RLIMIT_AS (the limit less the
// address space in use, VmSize). Both programs ask before sizing their tables
// and refuse a tree that does not fit rather than meet the OOM killer.
#pragma once

#include <string>

// Parsers of the files' texts; each gives bytes, or -1 when the text does not say.
double MemAvailable(const std::string& meminfo);
double VmSize(const std::string& status);
// The cgroup v2 path ("0::/a/b" gives "/a/b") from /proc/self/cgroup, or "".
std::string CgroupPath(const std::string& selfCgroup);
// memory.max less memory.current, at least 0; -1 for "max" or unreadable text.
double CgroupRoom(const std::string& max, const std::string& current);

// The least room of the three that this machine tells, or -1 when none does.
double Room();

// "" when need bytes fit in Room(); otherwise the refusal, e.g. "the table
// needs 76295.9 MiB of memory and 23743.7 MiB is available".
std::string NoRoom(const char* what, double need);

// "12.3 MiB"
std::string MiB(double bytes);
