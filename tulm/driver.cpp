// Reader and report of the cut tabulator.
//
// Input: white-space-separated decimal integers n, P, then n - 1 pairs
// "parent child". The pairs are held in a list that grows as they are read, so
// a short file that claims a huge n is refused as a file that ends early
// without taking memory for n.
//
// Output: n lines of n fields, each right-aligned in width 3 with no
// separator: " IN" for the marker, the value otherwise (wider values whole);
// then the least entry of column P (99999 when none is below it). Fields come
// from a table of the 1000 three-character values and a prebuilt run of " IN"
// for the marker tail of each row, and leave in blocks of 1 MiB.
// Time O(n^2) for the report, O(file) for the reader. Backed by
// tests/tulm_e2e_test.cpp.
#include "driver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "passes.h"

namespace {

long long tok;  // tokens read so far, for messages

// The next token of fin as a 32-bit decimal integer: 1 with the value in v,
// 0 at the end of the file, -1 with the reason in why.
int Next(std::FILE* fin, int& v, std::string& why) {
  int c;
  do {
    c = std::getc(fin);
  } while (c != EOF && std::isspace(c));
  if (c == EOF) {
    if (!std::ferror(fin)) return 0;
    why = std::string("cannot read: ") + std::strerror(errno);
    return -1;
  }
  ++tok;
  std::string text;  // as it may be shown: printable, at most 20 characters
  long long mag = 0;
  int sign = 1, digits = 0;
  bool clean = true, cut = false;
  for (int at = 0; c != EOF && !std::isspace(c); ++at, c = std::getc(fin)) {
    if (text.size() < 20) {
      text += std::isgraph(c) ? static_cast<char>(c) : '?';
    } else {
      cut = true;
    }
    if (at == 0 && (c == '-' || c == '+')) {
      sign = c == '-' ? -1 : 1;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      mag = std::min(mag * 10 + (c - '0'), 1LL << 32);
    } else {
      clean = false;
    }
  }
  if (cut) text += "...";
  long long x = sign * mag;
  if (!clean || digits == 0 || x < INT32_MIN || x > INT32_MAX) {
    why = "token " + std::to_string(tok) + " \"" + text +
          "\" is not a decimal integer in 32-bit range";
    return -1;
  }
  v = static_cast<int>(x);
  return 1;
}

bool Need(std::FILE* fin, int& v, const std::string& what, std::string& why) {
  int got = Next(fin, v, why);
  if (got == 0) why = "file ends before " + what;
  return got == 1;
}

}  // namespace

bool Read(std::FILE* fin, std::string& why) {
  tok = 0;
  if (!Need(fin, n, "n", why)) return false;
  if (n < 1) {
    why = "n = " + std::to_string(n) + " is below 1";
    return false;
  }
  if (!Need(fin, P, "P", why)) return false;
  if (P < 1 || P > n) {
    why = "P = " + std::to_string(P) + " is outside 1.." + std::to_string(n);
    return false;
  }
  const long long top = n + 999LL;  // the tables hold nodes 0..n + 999
  std::vector<std::pair<int, int>> pairs;
  for (int i = 1; i < n; ++i) {
    int x = 0, y = 0;
    for (int* v : {&x, &y}) {
      int got = Next(fin, *v, why);
      if (got == 0) {
        why =
            "file ends after " + std::to_string(i - 1) + " of " + std::to_string(n - 1) + " pairs";
      }
      if (got != 1) return false;
      if (*v < 0 || *v > top) {
        why = "pair " + std::to_string(i) + " names node " + std::to_string(*v) + ", outside 0.." +
              std::to_string(top);
        return false;
      }
    }
    pairs.emplace_back(x, y);
  }
  t.assign(n + 1000, 0);
  sons.assign(n + 1000, 0);
  for (auto [x, y] : pairs) {
    t[y] = x;
    ++sons[x];
  }
  // Climb from node 1; coming back to it means the merge would never end. A
  // climb into another cycle stops after n steps.
  int u = t[1];
  for (int steps = 0; u >= 1 && u <= n && steps < n; ++steps) {
    if (u == 1) {
      why = "node 1 lies on a cycle of parent links (its parent is node " + std::to_string(t[1]) +
            ")";
      return false;
    }
    u = t[u];
  }
  return true;
}

namespace {

// Output goes through one block; p is where the next byte goes. The cursor is
// passed around as a local so the field loop keeps it in a register.
std::vector<char> buf;
bool good;  // every block so far was written whole

char* Flush(std::FILE* fout, char* p) {
  std::size_t len = static_cast<std::size_t>(p - buf.data());
  if (good && len > 0 && std::fwrite(buf.data(), 1, len, fout) != len) good = false;
  return buf.data();
}

// Room left before the block must be flushed; every field needs at most 12.
std::ptrdiff_t Room(char* p) { return buf.data() + buf.size() - 16 - p; }

char* Put(std::FILE* fout, char* p, const char* s, std::size_t len) {
  if (static_cast<std::size_t>(Room(p)) < len) {
    p = Flush(fout, p);
    if (static_cast<std::size_t>(Room(p)) < len) {
      if (good && std::fwrite(s, 1, len, fout) != len) good = false;
      return p;
    }
  }
  std::memcpy(p, s, len);
  return p + len;
}

// A field of 1000 or more: the marker, or the value whole.
char* Wide(char* p, int x) {
  if (x == MARK) {
    std::memcpy(p, " IN", 3);
    return p + 3;
  }
  return std::to_chars(p, p + 12, x).ptr;
}

}  // namespace

template <class Cell>
bool Report(std::FILE* fout) {
  static char field[1000][4];  // the three characters of each value, and one spare
  for (int x = 0; x < 1000; ++x) {
    field[x][0] = x >= 100 ? static_cast<char>('0' + x / 100) : ' ';
    field[x][1] = x >= 10 ? static_cast<char>('0' + x / 10 % 10) : ' ';
    field[x][2] = static_cast<char>('0' + x % 10);
  }
  std::string marks;
  for (int j = 0; j < n; ++j) marks += " IN";
  buf.assign(1 << 20, 0);
  good = true;
  char* p = buf.data();
  int b = MARK;
  for (int v = 1; v <= n && good; ++v) {
    const Cell* row = a<Cell>.get() + off[v];
    int len = nr[v];
    for (int s = 0; s < len;) {
      if (Room(p) < 12 * 64) p = Flush(fout, p);
      int stop = s + static_cast<int>(std::min<std::ptrdiff_t>(len - s, Room(p) / 12));
      for (; s < stop; ++s) {
        int x = row[s];
        if (x < 1000) {
          std::memcpy(p, field[x], 4);  // four bytes store faster than three
          p += 3;
        } else {
          p = Wide(p, x);
        }
      }
    }
    p = Put(fout, p, marks.data(), 3 * static_cast<std::size_t>(n - len));
    p = Put(fout, p, "\n", 1);
    if (len >= P && row[P - 1] < b) b = row[P - 1];
  }
  std::string last = std::to_string(b) + "\n";
  p = Put(fout, p, last.data(), last.size());
  Flush(fout, p);
  std::vector<char>().swap(buf);
  return good;
}

template bool Report<std::uint16_t>(std::FILE*);
template bool Report<std::int32_t>(std::FILE*);
