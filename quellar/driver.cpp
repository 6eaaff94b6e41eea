// Reader and total of the labelling counter.
//
// Input: white-space-separated decimal integers N, K, then N - 1 pairs
// "parent child". A token is an optional sign and digits within 32 bits;
// anything else, a file that ends early or a value the tables cannot hold is
// refused with a reason that names the value or its position.
// Time O(N + K * N); memory: the fixed tables. Backed by tests/quellar_e2e_test.cpp.
#include "driver.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "passes.h"

namespace {

int tok;            // tokens read so far, for messages
std::string shown;  // the last token as it may be printed

enum Got { kInt, kEnd, kBad };

// The next token of fin as a 32-bit decimal integer in v.
Got Next(std::FILE* fin, int& v, std::string& why) {
  int c = std::getc(fin);
  while (c != EOF && std::isspace(c)) c = std::getc(fin);
  if (c == EOF) {
    if (std::ferror(fin)) {
      why = std::string("cannot read: ") + std::strerror(errno);
      return kBad;
    }
    return kEnd;
  }
  ++tok;
  shown.clear();
  bool neg = false, digits = false, ok = true;
  long long x = 0;
  if (c == '+' || c == '-') {
    neg = c == '-';
    shown += static_cast<char>(c);
    c = std::getc(fin);
  }
  for (; c != EOF && !std::isspace(c); c = std::getc(fin)) {
    if (shown.size() < 20) shown += std::isgraph(c) ? static_cast<char>(c) : '?';
    if (c >= '0' && c <= '9') {
      digits = true;
      if (x <= 2147483648LL) x = x * 10 + (c - '0');
    } else {
      ok = false;
    }
  }
  if (shown.size() >= 20) shown += "...";
  if (neg) x = -x;
  if (!ok || !digits || x < -2147483648LL || x > 2147483647LL) {
    why = "token " + std::to_string(tok) + " \"" + shown +
          "\" is not a decimal integer in 32-bit range";
    return kBad;
  }
  v = static_cast<int>(x);
  return kInt;
}

// Reads one value that must be there; what names it in messages.
bool Want(std::FILE* fin, int& v, const std::string& what, std::string& why) {
  Got g = Next(fin, v, why);
  if (g == kEnd) why = "file ends before " + what;
  return g == kInt;
}

}  // namespace

bool Read(std::FILE* fin, std::string& why) {
  tok = 0;
  if (!Want(fin, N, "N", why)) return false;
  if (N < 1 || N > CAP) {
    why = "N = " + std::to_string(N) + " is outside 1.." + std::to_string(CAP);
    return false;
  }
  if (!Want(fin, K, "K", why)) return false;
  if (K > CAP) {
    why = "K = " + std::to_string(K) + " is above " + std::to_string(CAP);
    return false;
  }
  for (int i = 1; i < N; ++i) {
    std::string what = "the end of pair " + std::to_string(i) + " of " + std::to_string(N - 1);
    int x, y;
    if (!Want(fin, x, what, why) || !Want(fin, y, what, why)) return false;
    for (int v : {x, y}) {
      if (v < 0 || v > CAP) {
        why = "pair " + std::to_string(i) + " names node " + std::to_string(v) +
              ", outside 0.." + std::to_string(CAP);
        return false;
      }
    }
    T[y] = x;
  }
  return true;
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
