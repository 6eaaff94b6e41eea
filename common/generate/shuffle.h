// A keyed shuffle of 0..size - 1 that can be read at any place: a table made
// by Fisher-Yates for small sizes (exactly uniform, every order reachable),
// and above kShuffleTable a four-round Feistel network on the fewest bits
// that hold size, walked again while it lands past the end (cycle walking),
// so that memory stays flat and any thread maps any place alone.
// Needs: size >= 1. Time: O(size) to make a table, O(1) expected a mapping
// (four multiplies, under two rounds of walking on average). Memory: 8 bytes
// a place for a table, none for the network.
#pragma once

#include <cstdint>
#include <vector>

namespace common {

// Sizes up to this are shuffled by a table.
constexpr std::uint64_t kShuffleTable = 1 << 16;

struct Shuffle {
  std::uint64_t size = 0;
  std::vector<std::uint32_t> table;  // small sizes: the place of each x
  std::vector<std::uint32_t> back;   // and the x of each place
  int highBits = 0, lowBits = 0;     // the network's halves
  std::uint64_t add[4] = {}, times[4] = {};  // its rounds' keys (times odd)
};

Shuffle MakeShuffle(std::uint64_t size, std::uint64_t key);

namespace shuffle_detail {

// Round r of the network on the half v, giving bits bits.
inline std::uint64_t Round(const Shuffle& s, int r, std::uint64_t v, int bits) {
  return ((v + s.add[r]) * s.times[r]) >> (64 - bits);
}

inline std::uint64_t Forward(const Shuffle& s, std::uint64_t x) {
  const std::uint64_t lowMask = (std::uint64_t{1} << s.lowBits) - 1;
  std::uint64_t hi = x >> s.lowBits, lo = x & lowMask;
  hi ^= Round(s, 0, lo, s.highBits);
  lo ^= Round(s, 1, hi, s.lowBits);
  hi ^= Round(s, 2, lo, s.highBits);
  lo ^= Round(s, 3, hi, s.lowBits);
  return hi << s.lowBits | lo;
}

inline std::uint64_t Backward(const Shuffle& s, std::uint64_t y) {
  const std::uint64_t lowMask = (std::uint64_t{1} << s.lowBits) - 1;
  std::uint64_t hi = y >> s.lowBits, lo = y & lowMask;
  lo ^= Round(s, 3, hi, s.lowBits);
  hi ^= Round(s, 2, lo, s.highBits);
  lo ^= Round(s, 1, hi, s.lowBits);
  hi ^= Round(s, 0, lo, s.highBits);
  return hi << s.lowBits | lo;
}

}  // namespace shuffle_detail

// The place of x (0 <= x < size).
inline std::uint64_t Shuffled(const Shuffle& s, std::uint64_t x) {
  if (!s.table.empty()) return s.table[x];
  do {
    x = shuffle_detail::Forward(s, x);
  } while (x >= s.size);
  return x;
}

// The x at place y: Shuffled(s, Unshuffled(s, y)) == y.
inline std::uint64_t Unshuffled(const Shuffle& s, std::uint64_t y) {
  if (!s.back.empty()) return s.back[y];
  do {
    y = shuffle_detail::Backward(s, y);
  } while (y >= s.size);
  return y;
}

}  // namespace common
