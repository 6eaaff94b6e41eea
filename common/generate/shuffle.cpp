// A keyed shuffle made (a Fisher-Yates table, or a network's round tables)
// and read at many places at once (shuffle.h).
// Needs: 1 <= size < 2^32. Time: O(size) for a table, O(sqrt size) for a
// network; O(1) a place. Memory: shuffle.h's.
#include "common/generate/shuffle.h"

#include <algorithm>
#include <utility>

#include "common/generate/random.h"

namespace common {

namespace {

// The least r with r * r >= v (v >= 1).
std::uint64_t CeilSqrt(std::uint64_t v) {
  const std::uint64_t r = Isqrt(v);
  return r * r < v ? r + 1 : r;
}

// A round's table: side entries, each uniform below modulus; draws of its own.
std::vector<std::uint16_t> RoundTable(std::uint64_t key, std::uint64_t round, std::uint64_t side,
                                      std::uint64_t modulus) {
  std::vector<std::uint16_t> t(side);
  for (std::uint64_t e = 0; e < side; ++e) {
    t[e] = static_cast<std::uint16_t>(Below(key, 4 * e + round, modulus));
  }
  return t;
}

}  // namespace

Shuffle MakeShuffle(std::uint64_t size, std::uint64_t key, int rounds) {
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
  const std::uint64_t cols = CeilSqrt(size), rows = (size + cols - 1) / cols;
  s.rows = rows;
  s.cols = cols;
  s.byCols = MakeDivisor(cols);
  s.rounds = static_cast<std::uint64_t>(rounds);
  for (int r = 0; r < rounds; ++r) {
    s.round[r] = r % 2 == 0 ? RoundTable(key, r, cols, rows) : RoundTable(key, r, rows, cols);
  }
  return s;
}

namespace {

void Each(const Shuffle& s, std::uint32_t* x, int count, bool back) {
  using namespace shuffle_detail;
  if (!s.table.empty()) {
    const std::uint32_t* t = back ? s.back.data() : s.table.data();
    for (int i = 0; i < count; ++i) x[i] = t[x[i]];
    return;
  }
  int i = 0;
  for (; i + kSquaresAtOnce <= count; i += kSquaresAtOnce) {
    std::uint32_t row[kSquaresAtOnce], col[kSquaresAtOnce];
    for (int k = 0; k < kSquaresAtOnce; ++k) SquareOf(s, x[i + k], row[k], col[k]);
    if (back) {
      BackwardLanes(s, row, col);
    } else {
      ForwardLanes(s, row, col);
    }
    for (int k = 0; k < kSquaresAtOnce; ++k)
      x[i + k] = static_cast<std::uint32_t>(AtSquare(s, row[k], col[k]));
  }
  for (; i < count; ++i)
    x[i] = static_cast<std::uint32_t>(back ? Unshuffled(s, x[i]) : Shuffled(s, x[i]));
  // The walks past the end, taken on.
  for (int k = 0; k < count; ++k) {
    if (x[k] >= s.size)
      x[k] = static_cast<std::uint32_t>(back ? Unshuffled(s, x[k]) : Shuffled(s, x[k]));
  }
}

}  // namespace

void ShuffleEach(const Shuffle& s, std::uint32_t* x, int count) { Each(s, x, count, false); }

void UnshuffleEach(const Shuffle& s, std::uint32_t* x, int count) { Each(s, x, count, true); }

}  // namespace common
