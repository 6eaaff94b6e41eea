// Reader and total of the labelling counter.
//
// Input: white-space-separated decimal integers N, K, then N - 1 pairs
// "parent child". A token is an optional sign and digits within 32 bits;
// anything else, a file that ends early or a value the tables cannot hold is
// refused with a reason that names the value or its position.
// Time O(N + K * N); memory: the fixed tables. The program uses the C library
// alone, so it starts as fast as a program can. Backed by
// tests/quellar_e2e_test.cpp.
#include "driver.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "passes.h"

namespace {

int tok;           // tokens read so far, for messages
char shown[24];    // the last token as it may be printed
char reason[160];  // the last refusal

enum Got { kInt, kEnd, kBad };

// The next token of fin as a 32-bit decimal integer in v.
Got Next(std::FILE* fin, int& v) {
  int c = std::getc(fin);
  while (c != EOF && std::isspace(c)) c = std::getc(fin);
  if (c == EOF) {
    if (!std::ferror(fin)) return kEnd;
    std::snprintf(reason, sizeof reason, "cannot read: %s", std::strerror(errno));
    return kBad;
  }
  ++tok;
  std::size_t len = 0;
  bool neg = false, digits = false, ok = true, cut = false;
  long long x = 0;
  for (bool first = true; c != EOF && !std::isspace(c); first = false, c = std::getc(fin)) {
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

}  // namespace

const char* Read(std::FILE* fin) {
  tok = 0;
  if (!Want(fin, N, "N")) return reason;
  if (N < 1 || N > CAP) {
    std::snprintf(reason, sizeof reason, "N = %d is outside 1..%d", N, CAP);
    return reason;
  }
  if (!Want(fin, K, "K")) return reason;
  if (K > CAP) {
    std::snprintf(reason, sizeof reason, "K = %d is above %d", K, CAP);
    return reason;
  }
  for (int i = 1; i < N; ++i) {
    int x = 0, y = 0;
    Got g = Next(fin, x);
    if (g == kInt) g = Next(fin, y);
    if (g == kEnd) {
      std::snprintf(reason, sizeof reason, "file ends before the end of pair %d of %d", i, N - 1);
    }
    if (g != kInt) return reason;
    if (x < 0 || x > CAP || y < 0 || y > CAP) {
      int v = x < 0 || x > CAP ? x : y;
      std::snprintf(reason, sizeof reason, "pair %d names node %d, outside 0..%d", i, v, CAP);
      return reason;
    }
    T[y] = x;
  }
  return nullptr;
}

int Solve() {
  int S = 0;
  for (int i = 1; i <= N; ++i) {
    if (T[i] == 0) S = i;
  }
  Link();
  DF(S);
  Rec(S);
  int sol = 0;
  for (int i = nnod[S] + 1; i <= K; ++i) sol += M[S][i];
  return sol % MOD;
}
