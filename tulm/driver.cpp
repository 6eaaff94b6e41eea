// Reader of the cut tabulator.
//
// Input: white-space-separated decimal integers n, P, then n - 1 pairs
// "parent child". The pairs are held in a list that grows as they are read, so
// a short file that claims a huge n is refused as a file that ends early
// without taking memory for n.
// Time O(file). Backed by tests/tulm_e2e_test.cpp.
#include "driver.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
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
    c = getc_unlocked(fin);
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
  for (int at = 0; c != EOF && !std::isspace(c); ++at, c = getc_unlocked(fin)) {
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
