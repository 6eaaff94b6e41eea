#include "common/room.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace common {

namespace {

constexpr double kNoLimit = 4.0e18;  // cgroup v1 writes "no limit" as a number near 2^63
// Needs below this are not checked: reading the limits would cost more than
// a small run, and memory that runs out is still refused as it does.
constexpr double kUnchecked = 8 << 20;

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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = s.find(by, at);
    fields.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return fields;
    at = end + 1;
  }
}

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

bool Octal(char c) { return c >= '0' && c <= '7'; }

// mountinfo writes a space in a path as \040, and so on.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && Octal(s[i + 1]) && Octal(s[i + 2]) && Octal(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

struct Mount {
  std::string root, point, type, options;
};

std::vector<Mount> Mounts(const std::string& mountinfo) {
  std::vector<Mount> mounts;
  for (const std::string& line : Lines(mountinfo)) {
    if (line.find(" - cgroup") == std::string::npos) continue;  // the rest are no cgroup mount
    std::vector<std::string> f = Split(line, ' ');
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (f.size() < 5 || dash + 3 >= f.size()) continue;
    mounts.push_back({Unescape(f[3]), Unescape(f[4]), f[dash + 1], f[dash + 3]});
  }
  return mounts;
}

bool HasItem(const std::string& list, const char* item) {
  for (const std::string& s : Split(list, ',')) {
    if (s == item) return true;
  }
  return false;
}

// The least room left in the cgroup at path (as /proc/self/cgroup gives it)
// and its ancestors, in the hierarchy mounted at m.
void CgroupRoom(double& room, const std::string& root, const Mount& m, const std::string& path,
                bool v2) {
  if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) return;
  std::string rel;
  if (m.root == "/") {
    rel = path;
  } else if (path.compare(0, m.root.size(), m.root) == 0 &&
             (path.size() == m.root.size() || path[m.root.size()] == '/')) {
    rel = path.substr(m.root.size());
  } else {
    return;
  }
  if (rel == "/") rel.clear();
  for (;;) {
    const std::string dir = root + m.point + rel;
    double top = Count(Slurp(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes")));
    double used = Count(Slurp(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes")));
    if (top >= 0 && top < kNoLimit && used >= 0) Least(room, top > used ? top - used : 0);
    if (rel.empty()) return;
    rel.erase(rel.rfind('/'));
  }
}

}  // namespace

double MemAvailable(const std::string& meminfo) { return Field(meminfo, "MemAvailable:"); }

double VmSize(const std::string& status) { return Field(status, "VmSize:"); }

double Room(const std::string& root) {
  double room = -1;
  Least(room, MemAvailable(Slurp(root + "/proc/meminfo")));
  const std::vector<Mount> mounts = Mounts(Slurp(root + "/proc/self/mountinfo"));
  for (const std::string& line : Lines(Slurp(root + "/proc/self/cgroup"))) {
    // "0::/path" for cgroup v2; "4:memory:/path" (or "4:cpu,memory:/path") for v1.
    const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    const bool v2 = id == "0" && controllers.empty();
    if (!v2 && !HasItem(controllers, "memory")) continue;
    for (const Mount& m : mounts) {
      if (v2 ? m.type == "cgroup2" : m.type == "cgroup" && HasItem(m.options, "memory")) {
        CgroupRoom(room, root, m, path, v2);
      }
    }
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
