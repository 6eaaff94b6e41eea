// The memory a run can still take (room.h), from /proc and the cgroup
// files, read once a run, and the needs the run's checks have counted.
// Needs: the checks from one thread. Time: O(size of those files) once,
// then O(1). Memory: O(1).
#include "common/room.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "common/cgroup.h"

namespace common {

namespace {

constexpr double kNoLimit = 4.0e18;  // cgroup v1 writes "no limit" as a number near 2^63

// A number in kB, as bytes; -1 if absent.
double Kilobytes(double kb) { return kb < 0 ? -1 : kb * 1024; }

void Least(double& room, double v) {
  if (v >= 0 && (room < 0 || v < room)) room = v;
}

}  // namespace

double MemAvailable(const std::string& meminfo) {
  return Kilobytes(Value(meminfo, "MemAvailable:"));
}

double VmSize(const std::string& status) { return Kilobytes(Value(status, "VmSize:")); }

double Dropped(const std::string& stat, bool v2) {
  const double v = Value(stat, v2 ? "inactive_file " : "total_inactive_file ");
  return v < 0 ? 0 : v;
}

double Room(const std::string& root) {
  double room = -1;
  Least(room, MemAvailable(Slurp(root + "/proc/meminfo")));
  for (const CgroupDir& d : CgroupDirs(root, "memory")) {
    const double top = Count(Slurp(d.path + (d.v2 ? "/memory.max" : "/memory.limit_in_bytes")));
    if (top < 0 || top >= kNoLimit) continue;  // no limit here: the rest need not be read
    const double used =
        Count(Slurp(d.path + (d.v2 ? "/memory.current" : "/memory.usage_in_bytes")));
    if (used < 0) continue;
    const double held = used - Dropped(Slurp(d.path + "/memory.stat"), d.v2);
    Least(room, top > held ? top - held : 0);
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

namespace {

// What the run's checks have counted, for the thread that runs them: the
// room at the first check (read once: what the run takes after it counts in
// the needs of later checks), the largest need passed or reserved so far,
// and what the run holds besides what the needs count (the threads it
// started, a reader's blocks).
struct RoomState {
  bool read = false;
  double room = -1;  // -1: the system tells none
  double passed = 0;
  double taken = 0;
};
RoomState rooms;

// Beside the bytes a run's needs count, what the heap's small blocks and
// the kernel's tables for its pages charge a memory group.
constexpr double kUncounted = 256 << 10;

double FirstRoom() {
  if (!rooms.read) {
    const double room = Room();
    rooms.room = room < 0 ? room : std::max(0.0, room - kUncounted);
    rooms.read = true;
  }
  return rooms.room;
}

}  // namespace

std::string NoRoom(const char* what, double need) {
  const double room = FirstRoom();
  if (room < 0 || need + rooms.taken <= room) {
    if (need > rooms.passed) rooms.passed = need;
    return "";
  }
  const double left = room > rooms.taken ? room - rooms.taken : 0;
  std::string needed = MiB(need), available = MiB(left);
  if (needed == available) {  // equal to a tenth: to a thousandth, so the line shows which is more
    char s[2][40];
    std::snprintf(s[0], sizeof s[0], "%.3f MiB", need / (1 << 20));
    std::snprintf(s[1], sizeof s[1], "%.3f MiB", left / (1 << 20));
    needed = s[0];
    available = s[1];
  }
  return std::string(what) + " " + needed + " of memory and " + available + " is available";
}

void Reserve(double need) {
  if (need > rooms.passed) rooms.passed = need;
}

double Spare() {
  const double room = FirstRoom();
  if (room < 0) return -1;
  return room > rooms.passed + rooms.taken ? room - rooms.passed - rooms.taken : 0;
}

void Hold(double bytes) { rooms.taken += bytes; }

bool TightRoom() {
  const double room = FirstRoom();
  return room >= 0 && room < kTightRoom;
}

}  // namespace common
