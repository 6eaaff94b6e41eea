// The least cut for size P alone, for --no-table: the merge with every row
// cut at P sizes, over the layout (tulm/layout.h), on every core. Along a
// heavy path the rows live in one stretch of cells, a node's row one cell in
// front of its heavy child's; a large light subtree is merged by a task of
// its own, and a long heavy path in segments at once, each begun P - 1 nodes
// below its lowest one (a piece of P nodes never reaches further down, so
// the rows from there on are exact). Time O(n * P) at most: a join costs
// min(m, P) * min(s, P), and such joins add up to n * P; memory: the layout
// and O(n + tasks * log n * P) cells.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/threads.h"
#include "tulm/layout.h"
#include "tulm/piece.h"
#include "tulm/tables.h"

namespace tulm {

// Bytes of memory the layout and Capped take at most, besides t and sons,
// for cells of cell bytes.
double CappedBytes(int cell);

// Whether 16-bit cells hold every cut of a piece of P nodes or fewer.
bool Narrow(const Layout& lay);

// The answer. tick, when given, is told how many of the nodes are merged,
// now and then, from any thread. walk, when given, gets the walk of the
// answer's top's subtree for Piece (piece.h). grain: light subtrees of this
// many nodes and more are merged by tasks of their own (0: chosen from the
// tree and the team).
template <class Cell>
Answer Capped(const Layout& lay, common::Team& team, void (*tick)(double done, double total) = nullptr,
              Walk* walk = nullptr, bool wide = common::Avx2(), int grain = 0);

}  // namespace tulm
