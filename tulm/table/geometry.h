// Where the table's bytes lie: each row's offset from its wide fields, and
// the text of any byte range (the rows there, or parts of them, and the
// answer line) as a list of writes, made by a Maker.
// Needs: Gather's rows, and Fields(n) for TextOf.
// Time: O(n) for the offsets; a range costs its fields and the rows it needs
// made again. Memory: a Maker holds its range's text and, once a row is
// made again, two rows. Threads: one Maker a thread.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tulm/table/fields.h"
#include "tulm/table/rows.h"
#include "tulm/tree/tables.h"

namespace tulm {

constexpr std::int64_t kOvershoot = 4096;  // bytes formatted past a range's edges, at most

// Where each row starts: at[v] for v = 1..n, from base; at[n + 1] is the
// answer line.
std::vector<std::int64_t> Offsets(const std::vector<std::uint64_t>& extra, std::int64_t base);

// What a thread needs to make the text of byte ranges: room for text,
// taken once (MakerFor), and for making rows again, taken when first
// needed (RowFor).
template <class Cell>
struct Maker {
  const Tree& tree;
  const Rows<Cell>& rows;
  bool wide;
  std::unique_ptr<Cell[]> work, spare;
  Text text;
  std::vector<iovec> iov;  // the range's text, once TextOf made it
};

// A Maker for ranges of up to bytes bytes of the table of tree's rows.
template <class Cell>
Maker<Cell> MakerFor(const Tree& tree, const Rows<Cell>& rows, bool wide, std::int64_t bytes) {
  Maker<Cell> m{tree, rows, wide, {}, {}, {}, {}};
  GrowText(m.text, static_cast<std::size_t>(bytes + kOvershoot));
  return m;
}

// The row of node v, kept or made again in m's room (taken when first
// needed).
template <class Cell>
const Cell* RowFor(Maker<Cell>& m, int v) {
  if (!m.work && !Kept(m.tree, m.rows, v)) {
    m.work.reset(new Cell[static_cast<std::size_t>(n) + 1]);
    m.spare.reset(new Cell[static_cast<std::size_t>(n) + 1]);
  }
  return RowOf<Cell>(m.tree, m.rows, v, m.work.get(), m.spare.get(), m.wide);
}

// The longest rows' fields, at most as wide as a cut can be (below n, so as
// many characters as n - 1 has, three at least): fields[k] for the k
// longest rows, k up to most. From the subtree sizes, O(n + most log most).
struct LongRows {
  int width = 3;
  std::vector<double> fields;
};
LongRows Longest(int most);
// The rows Longest needs for makers makers of ranges of up to bytes bytes.
int LongRowsWanted(std::int64_t bytes, int makers);

// The most bytes of text makers Makers make together, each for ranges of up
// to bytes bytes: the fields of the rows their largest ranges can meet, and
// what is formatted past their edges; whole ranges where the tails are
// copied too. longest: Longest(LongRowsWanted(bytes, makers)) or more.
double TextBytes(const LongRows& longest, std::int64_t bytes, int makers);

// The text of the file's bytes [from, to) into m.iov: at from Offsets, last
// the answer line. Needs Fields(n).
template <class Cell>
void TextOf(std::int64_t from, std::int64_t to, const std::vector<std::int64_t>& at,
            const std::string& last, Maker<Cell>& m);

}  // namespace tulm
