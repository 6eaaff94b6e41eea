/*
 * Turns a stdio stream into 32-bit integers, one token at a time, and words the refusals. Input
 * carries the buffer and position from call to call, so a read must stay with one Input. When a
 * token cannot be had, an empty why means the file ended; otherwise why already holds the refusal
 * and is kept.
 */
#include "common/read.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace common {

namespace {

constexpr std::size_t kShown = 20;  // characters of a refused token that are shown

// The next byte, or EOF; a failed read sets why and gives EOF.
int Byte(Input& in) {
  if (in.at == in.len) {
    in.at = 0;
    in.len = std::fread(in.buf, 1, sizeof in.buf, in.f);
    if (in.len == 0) {
      if (std::ferror(in.f)) in.why = std::string("cannot read: ") + std::strerror(errno);
      return EOF;
    }
  }
  return static_cast<unsigned char>(in.buf[in.at++]);
}

bool Space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool Next(Input& in, int& v) {
  int c = Byte(in);
  while (c != EOF && Space(c)) c = Byte(in);
  if (c == EOF) return false;
  ++in.tokens;
  // The common case at full speed: digits in the buffer, ended by a space.
  if (c >= '0' && c <= '9' && in.len - in.at >= 11) {
    const char* p = in.buf + in.at;
    long long x = c - '0';
    int k = 0;
    while (k < 10 && p[k] >= '0' && p[k] <= '9') x = x * 10 + (p[k++] - '0');
    if (Space(static_cast<unsigned char>(p[k])) && x <= 2147483647LL) {
      in.at += static_cast<std::size_t>(k) + 1;
      v = static_cast<int>(x);
      return true;
    }
  }
  std::string shown;
  bool neg = false, digits = false, clean = true, cut = false;
  long long mag = 0;
  for (bool first = true; c != EOF && !Space(c); first = false, c = Byte(in)) {
    if (shown.size() < kShown) {
      shown += std::isgraph(c) ? static_cast<char>(c) : '?';
    } else {
      cut = true;
    }
    if (first && (c == '+' || c == '-')) {
      neg = c == '-';
    } else if (c >= '0' && c <= '9') {
      digits = true;
      // Growth stops once mag passes 2147483648, so it never exceeds 21474836489: a token of any
      // length stays out of range without overflowing.
      if (mag <= 2147483648LL) mag = mag * 10 + (c - '0');
    } else {
      clean = false;
    }
  }
  // A failed read also gives EOF; without this check "12" cut from "123" would pass as a whole
  // number.
  if (!in.why.empty()) return false;  // the read failed inside the token
  const long long x = neg ? -mag : mag;
  // A lone sign leaves mag at 0, in range, so digits must be tested too.
  if (!clean || !digits || x < -2147483648LL || x > 2147483647LL) {
    in.why = "token " + std::to_string(in.tokens) + " \"" + shown + (cut ? "..." : "") +
             "\" is not a decimal integer in 32-bit range";
    return false;
  }
  v = static_cast<int>(x);
  return true;
}

bool Want(Input& in, int& v, const char* what) {
  if (Next(in, v)) return true;
  if (in.why.empty()) in.why = std::string("file ends before ") + what;
  return false;
}

std::string PairsEnd(long long done, long long count) {
  return "file ends after " + std::to_string(done) + " of " + std::to_string(count) + " pairs";
}

bool PairRange(Input& in, long long i, long long top, int x, int y) {
  if (x >= 0 && x <= top && y >= 0 && y <= top) return true;
  // When both nodes are outside, x is the one named.
  const int bad = x < 0 || x > top ? x : y;
  in.why = "pair " + std::to_string(i) + " names node " + std::to_string(bad) + ", outside 0.." +
           std::to_string(top);
  return false;
}

bool Head(Input& in, int& count, const char* countName, int& param, const char* paramName) {
  if (!Want(in, count, countName)) return false;
  if (count < 1) {
    in.why = std::string(countName) + " = " + std::to_string(count) + " is below 1";
    return false;
  }
  return Want(in, param, paramName);
}

}  // namespace common
