// Reading the system's memory limits. Only the C library and POSIX: quellar's
// start-up cost stays that of a plain C program. Backed by tests/common_test.cpp
// (sample texts) and the end-to-end memory refusals of both programs.
#include "room.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string Slurp(const std::string& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return text;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, got);
  std::fclose(f);
  return text;
}

// The number after "key" at the start of a line, in kB, as bytes; -1 if absent.
double Field(const std::string& text, const char* key) {
  std::size_t len = std::strlen(key);
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, len, key) == 0) {
      char* end = nullptr;
      const char* start = text.c_str() + at + len;
      double kb = std::strtod(start, &end);
      return end != start && kb >= 0 ? kb * 1024 : -1;
    }
    at = text.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return -1;
}

// A whole decimal count of bytes, with an optional line end; -1 otherwise.
double Count(const std::string& text) {
  std::size_t len = text.size();
  if (len > 0 && text[len - 1] == '\n') --len;
  if (len == 0 || len > 20) return -1;
  double v = 0;
  for (std::size_t i = 0; i < len; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

void Least(double& room, double v) {
  if (v >= 0 && (room < 0 || v < room)) room = v;
}

}  // namespace

double MemAvailable(const std::string& meminfo) { return Field(meminfo, "MemAvailable:"); }

double VmSize(const std::string& status) { return Field(status, "VmSize:"); }

std::string CgroupPath(const std::string& selfCgroup) {
  for (std::size_t at = 0; at < selfCgroup.size();) {
    std::size_t end = selfCgroup.find('\n', at);
    if (end == std::string::npos) end = selfCgroup.size();
    if (selfCgroup.compare(at, 3, "0::") == 0 && end > at + 3) {
      return selfCgroup.substr(at + 3, end - at - 3);
    }
    at = end + 1;
  }
  return "";
}

double CgroupRoom(const std::string& max, const std::string& current) {
  double top = Count(max), used = Count(current);
  if (top < 0 || used < 0) return -1;
  return top > used ? top - used : 0;
}

double Room() {
  double room = -1;
  Least(room, MemAvailable(Slurp("/proc/meminfo")));
  std::string path = CgroupPath(Slurp("/proc/self/cgroup"));
  if (!path.empty() && path.find("..") == std::string::npos) {
    std::string dir = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
    Least(room, CgroupRoom(Slurp(dir + "/memory.max"), Slurp(dir + "/memory.current")));
  }
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    double used = VmSize(Slurp("/proc/self/status"));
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
  double room = Room();
  if (room < 0 || need <= room) return "";
  return std::string(what) + " " + MiB(need) + " of memory and " + MiB(room) + " is available";
}
