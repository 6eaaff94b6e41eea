// The reader's token scanner: a token (an optional sign and digits within 32
// bits) at full speed where it is plain (Quick), else byte by byte into a
// Token (Feed), which refuses it at its first byte that cannot belong to one
// and keeps enough of it to show in the refusal (its bytes escaped, text.h).
// Needs: tokens separated by common::Blank white space.
// Time: O(bytes); Quick reads up to seven digits at once. Memory: O(kShown).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/text.h"

namespace common {

constexpr long long kMostValue = 2147483647LL;  // the largest value; the least is -kMostValue - 1

// A token read byte by byte, across reads if need be.
struct Token {
  std::size_t len = 0;  // bytes taken
  bool neg = false, digits = false, bad = false;
  long long mag = 0;
  std::string shown;  // its first kShown + 1 bytes
};

// Adds the next byte c to t; false once no more need be read: the token is
// refused and enough of it is seen to show it.
inline bool AddByte(Token& t, unsigned char c) {
  if (t.shown.size() <= kShown) t.shown += static_cast<char>(c);
  ++t.len;
  if (t.bad) return t.len <= kShown;
  if (t.len == 1 && (c == '+' || c == '-')) {
    t.neg = c == '-';
  } else if (c >= '0' && c <= '9') {
    t.digits = true;
    t.mag = t.mag * 10 + (c - '0');
    t.bad = t.mag > kMostValue + (t.neg ? 1 : 0);
  } else {
    t.bad = true;
  }
  return !t.bad || t.len <= kShown;
}

// Whether t is refused and seen far enough to show it; whether it is a
// number; its value.
inline bool TokenDone(const Token& t) { return t.bad && t.len > kShown; }
inline bool TokenGood(const Token& t) { return !t.bad && t.digits; }
inline int TokenValue(const Token& t) { return static_cast<int>(t.neg ? -t.mag : t.mag); }

// The refusal of t as token number index.
inline std::string TokenRefusal(const Token& t, long long index) {
  return "token " + std::to_string(index) + " \"" +
         Escaped(t.shown.data(), t.shown.size() < kShown ? t.shown.size() : kShown) +
         (t.shown.size() > kShown ? "..." : "") + "\" is not a decimal integer in 32-bit range";
}

// The common case at full speed: up to ten digits at p followed by white
// space before end, within 32 bits; the bytes taken (the space too), or 0.
// Up to seven digits are read at once, as the eight bytes from p.
inline std::size_t Quick(const char* p, const char* end, int& v) {
  if (end - p < 11) return 0;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    // A byte is a digit when it and it plus 6 both lie in 0x30..0x3f; a
    // carry out of a byte comes only from one that is no digit, and only
    // the bytes before the first of those count.
    const std::uint64_t high = 0xf0f0f0f0f0f0f0f0ULL, zeros = 0x3030303030303030ULL;
    const std::uint64_t odd = ((w & high) ^ zeros) | (((w + 0x0606060606060606ULL) & high) ^ zeros);
    const int digits = odd == 0 ? 8 : __builtin_ctzll(odd) / 8;
    if (digits >= 1 && digits <= 7 && Blank(static_cast<unsigned char>(p[digits]))) {
      // The digits at the top, leading zeros below, then pairs, fours, eights.
      std::uint64_t x = (w - zeros) << (8 * (8 - digits));
      x = ((x & 0x0f0f0f0f0f0f0f0fULL) * 2561) >> 8;
      x = ((x & 0x00ff00ff00ff00ffULL) * 6553601) >> 16;
      x = ((x & 0x0000ffff0000ffffULL) * 42949672960001ULL) >> 32;
      v = static_cast<int>(x);
      return static_cast<std::size_t>(digits) + 1;
    }
  }
  unsigned long long x = 0;
  std::size_t k = 0;
  while (k < 10 && static_cast<unsigned>(p[k] - '0') < 10) {
    x = x * 10 + static_cast<unsigned>(p[k++] - '0');
  }
  if (k == 0 || !Blank(static_cast<unsigned char>(p[k])) ||
      x > static_cast<unsigned long long>(kMostValue)) {
    return 0;
  }
  v = static_cast<int>(x);
  return k + 1;
}

// Feeds t the bytes of a token from p on, up to end; where it stopped: at
// white space, at end, or where t needs no more.
inline const char* Feed(const char* p, const char* end, Token& t) {
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (Blank(c)) return p;
    ++p;
    if (!AddByte(t, c)) return p;
  }
  return p;
}

// The token at p, where no white space is, up to end: true with v its value
// when Quick takes it, p then past it and its white space; else false with
// t fed from p on, p where Feed stopped.
inline bool Number(const char*& p, const char* end, int& v, Token& t) {
  if (std::size_t q = Quick(p, end, v)) {
    p += q;
    return true;
  }
  t = Token();
  p = Feed(p, end, t);
  return false;
}

}  // namespace common
