// The cgroups a process runs in, for the limits they set: the folders of its
// cgroup and of every ancestor up to its hierarchy's root, in cgroup v2 and
// in the cgroup v1 hierarchy that carries a controller, found through
// /proc/self/cgroup and /proc/self/mountinfo; and the small readers of such
// files.
// Needs: nothing. Time: O(size of those files). Memory: the same.
#pragma once

#include <string>
#include <vector>

namespace common {

struct CgroupDir {
  std::string path;  // a folder whose files hold the limits
  bool v2;           // cgroup v2 (else v1) file names
};

// The folders from the process's own cgroup up, for controller (v1: the
// hierarchy that carries it; v2: the unified one). Read under root: "" for
// this system, a folder laid out like it for a test.
std::vector<CgroupDir> CgroupDirs(const std::string& root, const char* controller);

// The text of a file, "" when it cannot be read.
std::string Slurp(const std::string& path);

// The number after key at the start of a line of text ("MemAvailable:
// 1024 kB" gives 1024), or -1 when no line starts with key.
double Value(const std::string& text, const char* key);

// A whole decimal count, with an optional line end; -1 otherwise.
double Count(const std::string& text);

}  // namespace common
