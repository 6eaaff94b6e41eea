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
// Fills best and bestTop (tables.h). Needs Plan(). Backed by
// tests/tulm_test.cpp (against the full table on every shape).
#pragma once

#include <cstdint>

namespace tulm {

// Cells Capped takes.
std::int64_t CappedCells();

// tick, when given, is told how many of the n nodes are merged, now and then.
template <class Cell>
void Capped(void (*tick)(double done, double total) = nullptr);

}  // namespace tulm
