// The least cut for size P alone, for --no-table: the merge with every row
// cut at P sizes. It lays the tree out by depth-first position first (a heavy
// path a run of positions), so that it reads its tables front to back
// whatever the node numbers; it needs only t and sons. Time O(n * P): a join
// costs min(m, P) * min(s, P), and such joins add up to n * P. Memory: the
// layout and at most n + (log2(n) + 2) * P cells. Calls nest one level per
// light edge.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "tulm/piece.h"
#include "tulm/tables.h"

namespace tulm {

// Bytes of memory Capped takes at most, for cells of cell bytes.
double CappedBytes(int cell);

// The answer. tick, when given, is told how many of the n nodes are merged,
// now and then. walk, when given, gets the walk of the answer's top's subtree
// for Piece (piece.h), from the layout, before the layout is given up.
template <class Cell>
Answer Capped(void (*tick)(double done, double total) = nullptr, Walk* walk = nullptr,
              bool wide = common::Avx2());

}  // namespace tulm
