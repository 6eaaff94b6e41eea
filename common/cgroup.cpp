#include "common/cgroup.h"

#include <cstdio>

namespace common {

namespace {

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

// The folders of the cgroup at path (as /proc/self/cgroup gives it) and its
// ancestors, in the hierarchy mounted at m.
void Up(std::vector<CgroupDir>& dirs, const std::string& root, const Mount& m,
        const std::string& path, bool v2) {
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
    dirs.push_back({root + m.point + rel, v2});
    if (rel.empty()) return;
    rel.erase(rel.rfind('/'));
  }
}

}  // namespace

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

std::vector<CgroupDir> CgroupDirs(const std::string& root, const char* controller) {
  std::vector<CgroupDir> dirs;
  const std::vector<Mount> mounts = Mounts(Slurp(root + "/proc/self/mountinfo"));
  for (const std::string& line : Lines(Slurp(root + "/proc/self/cgroup"))) {
    // "0::/path" for cgroup v2; "4:memory:/path" (or "4:cpu,cpuacct:/path") for v1.
    const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    const bool v2 = id == "0" && controllers.empty();
    if (!v2 && !HasItem(controllers, controller)) continue;
    for (const Mount& m : mounts) {
      if (v2 ? m.type == "cgroup2" : m.type == "cgroup" && HasItem(m.options, controller)) {
        Up(dirs, root, m, path, v2);
      }
    }
  }
  return dirs;
}

}  // namespace common
