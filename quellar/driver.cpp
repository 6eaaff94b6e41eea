// Reader and total of the labelling counter.
//
// Input: white-space-separated decimal integers N, K, then N - 1 pairs
// "parent child". A token is an optional sign and digits within 32 bits;
// anything else, a file that ends early, N below 1 or a node number outside
// 0..max(N, 104) is refused with a reason that names the value or its position.
// The pairs are kept in a list that grows as they are read; the tables are
// sized for N only once every pair is in and the memory for them is known to
// be there.
// Time O(file + K * N); memory O(N), none of it for K. The program uses the C
// library alone, so it starts as fast as a plain C program. Backed by
// tests/quellar_e2e_test.cpp.
#include "driver.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "passes.h"
#include "room.h"

namespace {

int tok;           // tokens read so far, for messages
char shown[24];    // the last token as it may be printed
char reason[200];  // the last refusal

enum Got { kInt, kEnd, kBad };

// The next token of fin as a 32-bit decimal integer in v.
Got Next(std::FILE* fin, int& v) {
  int c = getc_unlocked(fin);
  while (c != EOF && std::isspace(c)) c = getc_unlocked(fin);
  if (c == EOF) {
    if (!std::ferror(fin)) return kEnd;
    std::snprintf(reason, sizeof reason, "cannot read: %s", std::strerror(errno));
    return kBad;
  }
  ++tok;
  std::size_t len = 0;
  bool neg = false, digits = false, ok = true, cut = false;
  long long x = 0;
  for (bool first = true; c != EOF && !std::isspace(c); first = false, c = getc_unlocked(fin)) {
    if (len < 20) {
      shown[len++] = std::isgraph(c) ? static_cast<char>(c) : '?';
    } else {
      cut = true;
    }
    if (first && (c == '+' || c == '-')) {
      neg = c == '-';
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (x <= 2147483648LL) x = x * 10 + (c - '0');
    } else {
      ok = false;
    }
  }
  shown[len] = '\0';
  if (cut) std::strcat(shown, "...");
  if (neg) x = -x;
  if (!ok || !digits || x < -2147483648LL || x > 2147483647LL) {
    std::snprintf(reason, sizeof reason, "token %d \"%s\" is not a decimal integer in 32-bit range",
                  tok, shown);
    return kBad;
  }
  v = static_cast<int>(x);
  return kInt;
}

// Reads one value that must be there; what names it when the file ends.
bool Want(std::FILE* fin, int& v, const char* what) {
  Got g = Next(fin, v);
  if (g == kEnd) std::snprintf(reason, sizeof reason, "file ends before %s", what);
  return g == kInt;
}

// Bytes the tables take for N nodes: the parent table, seven per-node tables,
// the breadth-first order and the plan of the label pass.
double Need(long long top) { return 4.0 * (top + 1) + (7 * 4 + 8 + 12) * (N + 1.0) + (1 << 20); }

const char* Pairs(std::FILE* fin, std::vector<std::pair<int, int>>& pairs) {
  const long long top = N > LOW ? N : LOW;  // nodes 0..top are accepted
  for (int i = 1; i < N; ++i) {
    int x = 0, y = 0;
    Got g = Next(fin, x);
    if (g == kInt) g = Next(fin, y);
    if (g == kEnd) {
      std::snprintf(reason, sizeof reason, "file ends before the end of pair %d of %d", i, N - 1);
    }
    if (g != kInt) return reason;
    if (x < 0 || x > top || y < 0 || y > top) {
      int v = x < 0 || x > top ? x : y;
      std::snprintf(reason, sizeof reason, "pair %d names node %d, outside 0..%lld", i, v, top);
      return reason;
    }
    try {
      pairs.emplace_back(x, y);
    } catch (const std::bad_alloc&) {
      std::snprintf(reason, sizeof reason, "out of memory after %d of %d pairs", i - 1, N - 1);
      return reason;
    }
  }
  std::string no = NoRoom("the tables need", Need(top));
  if (!no.empty()) {
    std::snprintf(reason, sizeof reason, "%s", no.c_str());
    return reason;
  }
  try {
    T.assign(static_cast<std::size_t>(top) + 1, 0);
  } catch (const std::bad_alloc&) {
    std::snprintf(reason, sizeof reason, "the tables need %s of memory and cannot have it",
                  MiB(Need(top)).c_str());
    return reason;
  }
  for (auto [x, y] : pairs) T[y] = x;
  return nullptr;
}

}  // namespace

const char* Read(std::FILE* fin) {
  tok = 0;
  if (!Want(fin, N, "N")) return reason;
  if (N < 1) {
    std::snprintf(reason, sizeof reason, "N = %d is below 1", N);
    return reason;
  }
  if (!Want(fin, K, "K")) return reason;
  std::vector<std::pair<int, int>> pairs;
  return Pairs(fin, pairs);
}

int Solve() {
  int S = 0;
  for (int i = 1; i <= N; ++i) {
    if (T[i] == 0) S = i;
  }
  Link();
  DF(S);
  Rec(S);
  return F[S];
}
