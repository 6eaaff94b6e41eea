// Random numbers without a sequence: every draw is a strong 64-bit mix of a
// key (made from the seed and a stream number) and an index, so any node's
// draw can be made on any thread, in any order, with the same result on
// every machine and build. Bounded draws are exactly uniform (a multiply,
// and a rejection that redraws from a key of its own).
// Needs: nothing. Time: O(1) a draw (a rejection redraws with probability
// below bound / 2^64). Memory: none.
#pragma once

#include <cmath>
#include <cstdint>

namespace common {

// A bijection of 64-bit words that spreads every input bit over all output
// bits (the finalizer of SplitMix64).
inline std::uint64_t Avalanche(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ULL;

// The key of one stream of draws under a seed.
inline std::uint64_t StreamKey(std::uint64_t seed, std::uint64_t stream) {
  return Avalanche(Avalanche(seed) + (stream + 1) * kGolden);
}

// Draw number index of the stream key: SplitMix64's output at that place.
inline std::uint64_t Draw(std::uint64_t key, std::uint64_t index) {
  return Avalanche(key + (index + 1) * kGolden);
}

// The high 64 bits of a * b.
inline std::uint64_t MulHigh(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
#else
  const std::uint64_t a0 = a & 0xffffffffULL, a1 = a >> 32, b0 = b & 0xffffffffULL, b1 = b >> 32;
  const std::uint64_t mid = (a0 * b0 >> 32) + (a1 * b0 & 0xffffffffULL) + a0 * b1;
  return a1 * b1 + (a1 * b0 >> 32) + (mid >> 32);
#endif
}

// A draw uniform in 0..bound - 1 (bound >= 1): the high word of draw * bound,
// redrawn while the low word falls in the short zone (Lemire's method).
inline std::uint64_t Below(std::uint64_t key, std::uint64_t index, std::uint64_t bound) {
  std::uint64_t x = Draw(key, index);
  std::uint64_t low = x * bound;
  if (low < bound) {
    const std::uint64_t zone = (0 - bound) % bound;
    for (std::uint64_t again = 1; low < zone; ++again) {
      x = Draw(Avalanche(key + again), index);
      low = x * bound;
    }
  }
  return MulHigh(x, bound);
}

// The integer square root: the largest r with r * r <= v (v below 2^62).
inline std::uint64_t Isqrt(std::uint64_t v) {
  std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

}  // namespace common
