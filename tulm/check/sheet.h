// The right file as the check makes it (a Sheet): the rows Gather keeps,
// where each row's line starts, the last line; and its blocks from a row on,
// each made at once by the writer's Cut: kSheetBlock bytes or so of whole
// lines or, in a line longer than that, of its fields, so that no field is
// cut in two. And the comparisons of FILE with it (Compare and its parts).
// Needs: Fields(n), and rows from Gather of the tree.
// Time: a block's bytes and first row in O(1) (a line of wide fields: its
// cells). Memory: n + 2 offsets. Threads: see Compare.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/check.h"
#include "tulm/check/tally.h"
#include "tulm/table/geometry.h"
#include "tulm/table/ordered.h"
#include "tulm/table/rows.h"
#include "tulm/tree/tables.h"

namespace tulm {

constexpr std::int64_t kSheetBlock = 1 << 17;  // bytes of a block of the right file, about
constexpr std::size_t kRead = 1 << 17;         // bytes of FILE a read in order takes
constexpr int kMostMakers = 16;  // threads that make blocks at once, at most, as the writer's

template <class Cell>
struct Sheet {
  const Tree& tree;
  const Rows<Cell>& rows;
  bool wide;
  std::vector<std::int64_t> at;  // row v's line from at[v], the last line from at[n + 1]
  std::string last;              // the last line
  std::int64_t total;            // bytes of the right file
};

// The right file of rows (from Gather of tree); wide: made with AVX2.
template <class Cell>
Sheet<Cell> SheetOf(const Tree& tree, const Rows<Cell>& rows, bool wide) {
  std::vector<std::int64_t> at = Offsets(rows.extra, 0);
  std::string last = std::to_string(rows.answer.cut) + "\n";
  const std::int64_t total =
      at[static_cast<std::size_t>(n) + 1] + static_cast<std::int64_t>(last.size());
  return Sheet<Cell>{tree, rows, wide, std::move(at), std::move(last), total};
}

// The row whose line holds byte c; n + 1 for the last line.
template <class Cell>
int RowAt(const Sheet<Cell>& s, std::int64_t c) {
  return static_cast<int>(std::upper_bound(s.at.begin() + 1, s.at.begin() + n + 2, c) -
                          s.at.begin()) -
         1;
}

// The blocks of about `bytes` bytes from row `from` on (n + 1: the last line
// alone).
struct SheetBlocks {
  int from;
  int group;   // lines a block, or 0: a line is cut into parts
  int parts;   // blocks a line, when cut
  int fields;  // fields a part
  std::int64_t count;
};

inline SheetBlocks BlocksFrom(int from, std::int64_t bytes) {
  SheetBlocks b;
  b.from = from;
  const std::int64_t line = 3LL * n + 1;
  b.group = line <= bytes ? static_cast<int>(bytes / line) : 0;
  b.fields = static_cast<int>(bytes / 3);
  b.parts = (n + b.fields - 1) / b.fields;
  const std::int64_t lines = n + 1 - from;  // the rows' lines left
  b.count = b.group > 0 ? (lines + 1 + b.group - 1) / b.group : lines * b.parts + 1;
  return b;
}

// The first row of block k (n + 1: the last line).
inline int FirstRow(const SheetBlocks& b, std::int64_t k) {
  return static_cast<int>(b.group > 0 ? b.from + k * b.group : b.from + k / b.parts);
}

// Block k: bytes [lo, hi). m gives the cells of a line with wide fields cut
// into parts.
template <class Cell>
void RangeOf(const SheetBlocks& b, const Sheet<Cell>& s, std::int64_t k, Maker<Cell>& m,
             std::int64_t& lo, std::int64_t& hi) {
  const int v = FirstRow(b, k);
  if (b.group > 0) {
    const int end = std::min(n + 2, v + b.group);
    lo = s.at[static_cast<std::size_t>(v)];
    hi = end > n + 1 ? s.total : s.at[static_cast<std::size_t>(end)];
    return;
  }
  if (v > n) {
    lo = s.at[static_cast<std::size_t>(n) + 1];
    hi = s.total;
    return;
  }
  const int i = static_cast<int>(k % b.parts);
  const std::int64_t row = s.at[static_cast<std::size_t>(v)];
  RowFields f;
  FieldsOf(v, s.rows.extra, s.rows.extra[static_cast<std::size_t>(v)] > 0 ? m.Get(v) : nullptr, f);
  auto start = [&](int field) {  // of a field, from the line's start
    if (field >= nr[v]) return f.part + 3LL * (field - nr[v]);
    return f.start.empty() ? 3LL * field : f.start[static_cast<std::size_t>(field)];
  };
  lo = row + start(i * b.fields);
  hi = i + 1 == b.parts ? s.at[static_cast<std::size_t>(v) + 1] : row + start((i + 1) * b.fields);
}

// Slots of the ring of blocks made ahead for makers threads that make
// them: one when the reader makes them alone.
inline int RingSlots(int makers) { return makers > 1 ? makers - 1 + kSpare : 1; }

// FILE against the right file in a region of threads threads (1, or the
// team's, started), workers of them making its blocks (at most kMostMakers),
// in blocks of about `block` bytes (a window of block / 2 cells for words):
// in place when FILE is a regular file, else and from its first line of the
// wrong length in order; as words with words. Each part splits its work by
// the threads its region has, however few. 0, or the errno of a failed
// read; out of memory, std::bad_alloc.
template <class Cell>
int Compare(const Sheet<Cell>& s, common::Source& src, bool words, int threads, int workers,
            Tally& tally, std::int64_t block = kSheetBlock);

// The parts of Compare that read FILE in order: its lines from row from's
// on, FILE read from the start of that line; its words.
template <class Cell>
int Follow(const Sheet<Cell>& s, common::Source& src, int from, int threads, int workers,
           Tally& tally, std::int64_t block);
template <class Cell>
int Words(const Sheet<Cell>& s, common::Source& src, int threads, int workers, Tally& tally,
          int cells);

}  // namespace tulm
