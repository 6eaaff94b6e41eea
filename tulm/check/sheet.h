// The right file as the check makes it: the rows Gather keeps, where each
// row's line starts, the last line; and its blocks from a row on, each made
// at once by the writer's TextOf: kPiece bytes or so of whole lines or, in a
// line longer than that, of its fields, so that no field is cut in two.
// Block k's bytes and first row in O(1) (a line of wide fields: its cells).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/check.h"
#include "tulm/check/tally.h"
#include "tulm/table/geometry.h"
#include "tulm/table/ordered.h"
#include "tulm/table/rows.h"
#include "tulm/tree/tables.h"

namespace tulm {

constexpr std::int64_t kPiece = 1 << 17;  // bytes of a block, about
constexpr std::size_t kRead = 1 << 17;    // bytes of FILE a read in order takes
constexpr int kMostMakers = 16;  // threads that make blocks at once, at most, as the writer's

template <class Cell>
struct Sheet {
  const Tree& tree;
  const Rows<Cell>& rows;
  bool wide;
  std::vector<std::int64_t> at;  // row v's line from at[v], the last line from at[n + 1]
  std::string last;              // the last line
  std::int64_t total;            // bytes of the right file

  Sheet(const Tree& tr, const Rows<Cell>& r, bool w)
      : tree(tr),
        rows(r),
        wide(w),
        at(Offsets(r.extra, 0)),
        last(std::to_string(r.answer.cut) + "\n"),
        total(at[static_cast<std::size_t>(n) + 1] + static_cast<std::int64_t>(last.size())) {}

  // The row whose line holds byte c; n + 1 for the last line.
  int RowAt(std::int64_t c) const {
    return static_cast<int>(std::upper_bound(at.begin() + 1, at.begin() + n + 2, c) - at.begin()) -
           1;
  }
};

// The blocks of about piece bytes from row `from` on (n + 1: the last line
// alone).
struct Blocks {
  int from;
  int group;   // lines a block, or 0: a line is cut into pieces
  int pieces;  // blocks a line, when cut
  int fields;  // fields a piece
  std::int64_t count;

  Blocks(int first, std::int64_t piece) : from(first) {
    const std::int64_t line = 3LL * n + 1;
    group = line <= piece ? static_cast<int>(piece / line) : 0;
    fields = static_cast<int>(piece / 3);
    pieces = (n + fields - 1) / fields;
    const std::int64_t lines = n + 1 - from;  // the rows' lines left
    count = group > 0 ? (lines + 1 + group - 1) / group : lines * pieces + 1;
  }

  // The first row of block k (n + 1: the last line).
  int Row(std::int64_t k) const {
    return static_cast<int>(group > 0 ? from + k * group : from + k / pieces);
  }

  // Block k: bytes [a, b). m gives the cells of a line with wide fields cut
  // into pieces.
  template <class Cell>
  void Range(const Sheet<Cell>& s, std::int64_t k, Maker<Cell>& m, std::int64_t& a,
             std::int64_t& b) const {
    const int v = Row(k);
    if (group > 0) {
      const int end = std::min(n + 2, v + group);
      a = s.at[static_cast<std::size_t>(v)];
      b = end > n + 1 ? s.total : s.at[static_cast<std::size_t>(end)];
      return;
    }
    if (v > n) {
      a = s.at[static_cast<std::size_t>(n) + 1];
      b = s.total;
      return;
    }
    const int i = static_cast<int>(k % pieces);
    const std::int64_t row = s.at[static_cast<std::size_t>(v)];
    RowFields f;
    f.Of(v, s.rows.extra, s.rows.extra[static_cast<std::size_t>(v)] > 0 ? RowFor(m, v) : nullptr);
    auto start = [&](int field) {  // of a field, from the line's start
      if (field >= nr[v]) return f.part + 3LL * (field - nr[v]);
      return f.start.empty() ? 3LL * field : f.start[static_cast<std::size_t>(field)];
    };
    a = row + start(i * fields);
    b = i + 1 == pieces ? s.at[static_cast<std::size_t>(v) + 1] : row + start((i + 1) * fields);
  }
};

// FILE against the right file on threads threads (1, or the team's,
// started), in blocks of about piece bytes (a window of piece / 2 cells for
// words): in place when FILE is a regular file, else and from its first
// line of the wrong length in order; as words with words. 0, or the errno
// of a failed read; out of memory, std::bad_alloc.
template <class Cell>
int Compare(const Sheet<Cell>& s, common::Source& src, bool words, int threads, Tally& tally,
            std::int64_t piece = kPiece);

// The parts of Compare that read FILE in order: its lines from row from's
// on, FILE read from the start of that line; its words.
template <class Cell>
int Follow(const Sheet<Cell>& s, common::Source& src, int from, int threads, Tally& tally,
           std::int64_t piece);
template <class Cell>
int Words(const Sheet<Cell>& s, common::Source& src, int threads, Tally& tally, int cells);

}  // namespace tulm
