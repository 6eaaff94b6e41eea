// The least cut for size P alone, for --no-table: the merge with every row
// cut at P sizes, since no larger size matters then.
//
// Rows hold sizes 1..min(nr[v], P). Along each heavy path the rows live in
// one stretch of (path length - 1 + P) cells, each node's row one cell in
// front of its heavy child's, whose last cell falls off when it is full; a
// light child's stretch is dropped once joined. The stretches in use take at
// most n + (light depth + 1) * P cells, light depth being at most log2(n).
// Time O(n * P): a join costs min(m, P) * min(s, P), and such joins add up
// to n * P over the tree. Calls nest one level per light edge.
// The pass lays the tree out by depth-first position first (a heavy path a
// run of positions), so that it reads its tables front to back whatever the
// node numbers; it needs only t and sons. Fills best and bestTop
// (tables.h). Backed by tests/tulm_test.cpp (against the full table on
// every shape).
#pragma once

#include <cstdint>

#include "piece.h"

namespace tulm {

// Cells Capped takes (laying the tree out, if it is not yet).
std::int64_t CappedCells();

// Bytes of memory Capped takes at most, for cells of cell bytes.
double CappedBytes(int cell);

// tick, when given, is told how many of the n nodes are merged, now and then.
// walk, when given, gets the walk of bestTop's subtree for Piece (piece.h),
// from the layout, before the layout is given up.
template <class Cell>
void Capped(void (*tick)(double done, double total) = nullptr, Walk* walk = nullptr);

}  // namespace tulm
