#include "common/room.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/cgroup.h"

namespace common {

namespace {

constexpr double kNoLimit = 4.0e18;  // cgroup v1 writes "no limit" as a number near 2^63
// Needs below this are not checked: reading the limits would cost more than
// a small run, and memory that runs out is still refused as it does.
constexpr double kUnchecked = 8 << 20;

// The number after "key" at the start of a line, in kB, as bytes; -1 if absent.
double Field(const std::string& text, const char* key) {
  const std::size_t len = std::strlen(key);
  for (const std::string& line : Lines(text)) {
    if (line.compare(0, len, key) != 0) continue;
    char* end = nullptr;
    const char* start = line.c_str() + len;
    double kb = std::strtod(start, &end);
    return end != start && kb >= 0 ? kb * 1024 : -1;
  }
  return -1;
}

void Least(double& room, double v) {
  if (v >= 0 && (room < 0 || v < room)) room = v;
}

}  // namespace

double MemAvailable(const std::string& meminfo) { return Field(meminfo, "MemAvailable:"); }

double VmSize(const std::string& status) { return Field(status, "VmSize:"); }

double Room(const std::string& root) {
  double room = -1;
  Least(room, MemAvailable(Slurp(root + "/proc/meminfo")));
  for (const CgroupDir& d : CgroupDirs(root, "memory")) {
    const double top = Count(Slurp(d.path + (d.v2 ? "/memory.max" : "/memory.limit_in_bytes")));
    const double used = Count(Slurp(d.path + (d.v2 ? "/memory.current" : "/memory.usage_in_bytes")));
    if (top >= 0 && top < kNoLimit && used >= 0) Least(room, top > used ? top - used : 0);
  }
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    double used = VmSize(Slurp(root + "/proc/self/status"));
    double top = static_cast<double>(as.rlim_cur);
    Least(room, used < 0 ? top : top > used ? top - used : 0);
  }
  return room;
}

std::string MiB(double bytes) {
  char s[40];
  std::snprintf(s, sizeof s, "%.1f MiB", bytes / (1 << 20));
  return s;
}

std::string NoRoom(const char* what, double need) {
  if (need < kUnchecked) return "";
  // Read once a run: what the run takes after the first check counts in the
  // needs of the later ones.
  static const double room = Room();
  if (room < 0 || need <= room) return "";
  return std::string(what) + " " + MiB(need) + " of memory and " + MiB(room) + " is available";
}

}  // namespace common
