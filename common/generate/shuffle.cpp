#include "common/generate/shuffle.h"

#include <utility>

#include "common/generate/random.h"

namespace common {

Shuffle MakeShuffle(std::uint64_t size, std::uint64_t key) {
  Shuffle s;
  s.size = size;
  if (size <= kShuffleTable) {
    s.table.resize(size);
    for (std::uint64_t i = 0; i < size; ++i) s.table[i] = static_cast<std::uint32_t>(i);
    for (std::uint64_t i = size; i > 1; --i) {
      std::swap(s.table[i - 1], s.table[Below(key, i - 1, i)]);
    }
    s.back.resize(size);
    for (std::uint64_t i = 0; i < size; ++i) s.back[s.table[i]] = static_cast<std::uint32_t>(i);
    return s;
  }
  int bits = 0;
  while ((std::uint64_t{1} << bits) < size) ++bits;
  s.lowBits = bits / 2;
  s.highBits = bits - s.lowBits;
  for (int r = 0; r < 4; ++r) {
    s.add[r] = Draw(key, 2 * r);
    s.times[r] = Draw(key, 2 * r + 1) | 1;
  }
  return s;
}

}  // namespace common
