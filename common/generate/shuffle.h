// A keyed shuffle of 0..size - 1 that can be read at any place: a table made
// by Fisher-Yates for small sizes (exactly uniform, every order reachable),
// and above kShuffleTable a Feistel network of two to four rounds on a grid
// of rows x columns that holds size (each side about its square root):
// a round adds a drawn table's entry, chosen by one coordinate, to the
// other modulo its side. It is walked again while it lands past the end
// (cycle walking: the grid holds fewer than a row more), so that memory stays
// small and any thread maps any place alone.
// Needs: 1 <= size < 2^32. Time: O(size) to make a table, O(sqrt size) to
// make a network; O(1) a mapping (a division by a constant, a table read a
// round, a multiply). Memory: 8 bytes a place for a table; 2 bytes a row or
// column a round for a network (some 80 KiB at 10^8 and four rounds).
#pragma once

#include <cstdint>
#include <vector>

#include "common/generate/random.h"

namespace common {

// Sizes up to this are shuffled by a table.
constexpr std::uint64_t kShuffleTable = 1 << 16;

// Division by a constant d, 1 <= d < 2^32, of numbers below 2^32: the high
// word of x times ceil(2^64 / d) (Lemire's method; exact in that range).
struct Divisor {
  std::uint64_t d = 1;
  std::uint64_t inverse = 0;  // ceil(2^64 / d); 0 for d = 1
};

inline Divisor MakeDivisor(std::uint64_t d) {
  Divisor v;
  v.d = d;
  v.inverse = d > 1 ? ~std::uint64_t{0} / d + 1 : 0;
  return v;
}

inline std::uint64_t Quotient(const Divisor& v, std::uint64_t x) {
  return v.d == 1 ? x : MulHigh(v.inverse, x);
}

struct Shuffle {
  std::uint64_t size = 0;
  std::vector<std::uint32_t> table;  // small sizes: the place of each x
  std::vector<std::uint32_t> back;   // and the x of each place
  // The network: x is row * cols + col on a grid of rows x cols >= size
  // (64-bit, so that a loop's stores of 32-bit numbers are known not to
  // change them). Round r adds round[r][col] to the row (modulo rows) when r
  // is even, round[r][row] to the column (modulo cols) when odd.
  std::uint64_t rows = 0, cols = 0, rounds = 0;
  Divisor byCols;
  std::vector<std::uint16_t> round[4];
};

// A shuffle of size places; rounds (2 to 4) for a network.
Shuffle MakeShuffle(std::uint64_t size, std::uint64_t key, int rounds);

namespace shuffle_detail {

// (v + add) and (v - sub) modulo side, both below side (as selects, never
// branches, which would go either way at random).
inline std::uint32_t AddMod(std::uint32_t v, std::uint32_t add, std::uint32_t side) {
  const std::uint32_t s = v + add, t = s - side;
  return s >= side ? t : s;
}

inline std::uint32_t SubMod(std::uint32_t v, std::uint32_t sub, std::uint32_t side) {
  const std::uint32_t s = v - sub, t = s + side;
  return v >= sub ? s : t;
}

// Squares of the grid taken together by the rounds below: their table reads overlap.
constexpr int kSquaresAtOnce = 4;

// The network's rounds on kSquaresAtOnce squares (row[k], col[k]), forward or back.
inline void ForwardLanes(const Shuffle& s, std::uint32_t* row, std::uint32_t* col) {
  const std::uint32_t rows = static_cast<std::uint32_t>(s.rows);
  const std::uint32_t cols = static_cast<std::uint32_t>(s.cols);
  const std::uint16_t* t = s.round[0].data();
  for (int k = 0; k < kSquaresAtOnce; ++k) row[k] = AddMod(row[k], t[col[k]], rows);
  t = s.round[1].data();
  for (int k = 0; k < kSquaresAtOnce; ++k) col[k] = AddMod(col[k], t[row[k]], cols);
  if (s.rounds > 2) {
    t = s.round[2].data();
    for (int k = 0; k < kSquaresAtOnce; ++k) row[k] = AddMod(row[k], t[col[k]], rows);
  }
  if (s.rounds > 3) {
    t = s.round[3].data();
    for (int k = 0; k < kSquaresAtOnce; ++k) col[k] = AddMod(col[k], t[row[k]], cols);
  }
}

inline void BackwardLanes(const Shuffle& s, std::uint32_t* row, std::uint32_t* col) {
  const std::uint32_t rows = static_cast<std::uint32_t>(s.rows);
  const std::uint32_t cols = static_cast<std::uint32_t>(s.cols);
  const std::uint16_t* t;
  if (s.rounds > 3) {
    t = s.round[3].data();
    for (int k = 0; k < kSquaresAtOnce; ++k) col[k] = SubMod(col[k], t[row[k]], cols);
  }
  if (s.rounds > 2) {
    t = s.round[2].data();
    for (int k = 0; k < kSquaresAtOnce; ++k) row[k] = SubMod(row[k], t[col[k]], rows);
  }
  t = s.round[1].data();
  for (int k = 0; k < kSquaresAtOnce; ++k) col[k] = SubMod(col[k], t[row[k]], cols);
  t = s.round[0].data();
  for (int k = 0; k < kSquaresAtOnce; ++k) row[k] = SubMod(row[k], t[col[k]], rows);
}

// One square, forward and back.
inline void ForwardSquare(const Shuffle& s, std::uint32_t& row, std::uint32_t& col) {
  const std::uint32_t rows = static_cast<std::uint32_t>(s.rows);
  const std::uint32_t cols = static_cast<std::uint32_t>(s.cols);
  row = AddMod(row, s.round[0][col], rows);
  col = AddMod(col, s.round[1][row], cols);
  if (s.rounds > 2) row = AddMod(row, s.round[2][col], rows);
  if (s.rounds > 3) col = AddMod(col, s.round[3][row], cols);
}

inline void BackwardSquare(const Shuffle& s, std::uint32_t& row, std::uint32_t& col) {
  const std::uint32_t rows = static_cast<std::uint32_t>(s.rows);
  const std::uint32_t cols = static_cast<std::uint32_t>(s.cols);
  if (s.rounds > 3) col = SubMod(col, s.round[3][row], cols);
  if (s.rounds > 2) row = SubMod(row, s.round[2][col], rows);
  col = SubMod(col, s.round[1][row], cols);
  row = SubMod(row, s.round[0][col], rows);
}

// x's square of the grid, and a square's x.
inline void SquareOf(const Shuffle& s, std::uint64_t x, std::uint32_t& row, std::uint32_t& col) {
  row = static_cast<std::uint32_t>(Quotient(s.byCols, x));
  col = static_cast<std::uint32_t>(x) - row * static_cast<std::uint32_t>(s.cols);
}

inline std::uint64_t AtSquare(const Shuffle& s, std::uint32_t row, std::uint32_t col) {
  return std::uint64_t{row} * s.cols + col;
}

}  // namespace shuffle_detail

// The place of x (0 <= x < size, or a walk's step past it).
inline std::uint64_t Shuffled(const Shuffle& s, std::uint64_t x) {
  if (!s.table.empty()) return s.table[x];
  std::uint32_t row, col;
  do {
    shuffle_detail::SquareOf(s, x, row, col);
    shuffle_detail::ForwardSquare(s, row, col);
    x = shuffle_detail::AtSquare(s, row, col);
  } while (x >= s.size);
  return x;
}

// The x at place y: Shuffled(s, Unshuffled(s, y)) == y (y as x above).
inline std::uint64_t Unshuffled(const Shuffle& s, std::uint64_t y) {
  if (!s.back.empty()) return s.back[y];
  std::uint32_t row, col;
  do {
    shuffle_detail::SquareOf(s, y, row, col);
    shuffle_detail::BackwardSquare(s, row, col);
    y = shuffle_detail::AtSquare(s, row, col);
  } while (y >= s.size);
  return y;
}

// Many at once, round by round over them all (so that the processor works
// on many places while each table read is on its way): x[i] = Shuffled(s,
// x[i]), and x[i] = Unshuffled(s, x[i]).
void ShuffleEach(const Shuffle& s, std::uint32_t* x, int count);
void UnshuffleEach(const Shuffle& s, std::uint32_t* x, int count);

}  // namespace common
