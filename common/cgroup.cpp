// The cgroup folders of the process, found through /proc/self/cgroup and
// mountinfo, and the small readers of their files (cgroup.h).
// Needs: nothing. Time: O(size of those files). Memory: the same.
#include "common/cgroup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace common {

namespace {

// Where needle first starts in text at or after from, or npos: memchr for
// its first byte, far quicker than a string's find on text full of spaces
// (and no library function more to bind at every start).
std::size_t FindText(const std::string& text, std::size_t from, const char* needle) {
  const std::size_t len = std::strlen(needle);
  const char* data = text.data();
  for (std::size_t at = from; at + len <= text.size(); ++at) {
    const void* first = std::memchr(data + at, needle[0], text.size() - len + 1 - at);
    if (first == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(first) - data);
    if (std::memcmp(data + at, needle, len) == 0) return at;
  }
  return std::string::npos;
}

bool Octal(char c) { return c >= '0' && c <= '7'; }

// mountinfo writes a space in a path as \040, and so on.
std::string Unescape(const char* s, std::size_t len) {
  if (std::memchr(s, '\\', len) == nullptr) return std::string(s, len);
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    if (s[i] == '\\' && i + 3 < len && Octal(s[i + 1]) && Octal(s[i + 2]) && Octal(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Whether the comma-separated list s[0..len) holds item.
bool HasItem(const char* s, std::size_t len, const char* item) {
  const std::size_t n = std::strlen(item);
  for (std::size_t at = 0; at + n <= len;) {
    const char* comma = static_cast<const char*>(std::memchr(s + at, ',', len - at));
    const std::size_t end = comma != nullptr ? static_cast<std::size_t>(comma - s) : len;
    if (end - at == n && std::memcmp(s + at, item, n) == 0) return true;
    at = end + 1;
  }
  return false;
}

struct Mount {
  std::string root, point;
  bool v2;
};

// The next field of a line: from at to the next space or end; at moves past it.
std::size_t Field(const char* line, std::size_t len, std::size_t& at) {
  const char* space = static_cast<const char*>(std::memchr(line + at, ' ', len - at));
  const std::size_t start = at,
                    end = space != nullptr ? static_cast<std::size_t>(space - line) : len;
  at = end < len ? end + 1 : len;
  return end - start;
}

// The mounts of cgroup v2 and of the v1 hierarchy that carries controller,
// from the lines of mountinfo that name a cgroup file system ("36 32 0:33 /
// /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory"); the other lines are
// passed over unread.
std::vector<Mount> Mounts(const std::string& mountinfo, const char* controller) {
  std::vector<Mount> mounts;
  const char* text = mountinfo.c_str();
  // Sought from its dash, a far rarer byte than its space.
  for (std::size_t dash = FindText(mountinfo, 0, "- cgroup"); dash != std::string::npos;
       dash = FindText(mountinfo, dash + 1, "- cgroup")) {
    if (dash == 0 || text[dash - 1] != ' ') continue;
    const std::size_t at = dash - 1;
    std::size_t start = at;
    while (start > 0 && text[start - 1] != '\n') --start;
    const void* next = std::memchr(text + at, '\n', mountinfo.size() - at);
    const std::size_t end =
        next == nullptr ? mountinfo.size() : static_cast<const char*>(next) - text;
    // After " - ": the type, the source, the options.
    const char* tail = text + at + 3;
    const std::size_t tailLen = end - at - 3;
    std::size_t f = 0;
    const std::size_t typeLen = Field(tail, tailLen, f);
    const bool v2 = typeLen == 7 && std::memcmp(tail, "cgroup2", 7) == 0;
    if (!v2 && !(typeLen == 6 && std::memcmp(tail, "cgroup", 6) == 0)) continue;
    Field(tail, tailLen, f);
    const std::size_t optionsAt = f, optionsLen = Field(tail, tailLen, f);
    if (!v2 && !HasItem(tail + optionsAt, optionsLen, controller)) continue;
    // The line's fourth and fifth fields: the root in the hierarchy, the mount point.
    const char* line = text + start;
    const std::size_t len = at - start;
    std::size_t g = 0;
    for (int skip = 0; skip < 3; ++skip) Field(line, len, g);
    const std::size_t rootAt = g, rootLen = Field(line, len, g);
    const std::size_t pointAt = g, pointLen = Field(line, len, g);
    if (rootLen == 0 || pointLen == 0) continue;
    mounts.push_back({Unescape(line + rootAt, rootLen), Unescape(line + pointAt, pointLen), v2});
  }
  return mounts;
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

std::string Slurp(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

double Value(const std::string& text, const char* key) {
  const std::size_t len = std::strlen(key);
  for (std::size_t at = FindText(text, 0, key); at != std::string::npos;
       at = FindText(text, at + 1, key)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const char* start = text.c_str() + at + len;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    return end != start && v >= 0 ? v : -1;
  }
  return -1;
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
  const std::string cgroup = Slurp(root + "/proc/self/cgroup");
  std::vector<Mount> mounts;
  bool read = false;  // mountinfo, once a line names a hierarchy to look for
  const char* text = cgroup.c_str();
  for (std::size_t at = 0; at < cgroup.size();) {
    const void* newline = std::memchr(text + at, '\n', cgroup.size() - at);
    const std::size_t end =
        newline == nullptr ? cgroup.size() : static_cast<const char*>(newline) - text;
    // "0::/path" for cgroup v2; "4:memory:/path" (or "4:cpu,cpuacct:/path") for v1.
    const char* line = text + at;
    const std::size_t len = end - at;
    at = end + 1;
    const char* a = static_cast<const char*>(std::memchr(line, ':', len));
    const char* b = a == nullptr
                        ? nullptr
                        : static_cast<const char*>(std::memchr(a + 1, ':', line + len - a - 1));
    if (b == nullptr) continue;
    const bool v2 = a - line == 1 && line[0] == '0' && b == a + 1;
    if (!v2 && !HasItem(a + 1, static_cast<std::size_t>(b - a - 1), controller)) continue;
    if (!read) mounts = Mounts(Slurp(root + "/proc/self/mountinfo"), controller);
    read = true;
    const std::string path(b + 1, static_cast<std::size_t>(line + len - b - 1));
    for (const Mount& m : mounts) {
      if (m.v2 == v2) Up(dirs, root, m, path, v2);
    }
  }
  return dirs;
}

}  // namespace common
