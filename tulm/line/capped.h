// The least cut for size P alone, for --no-table, over the layout
// (tulm/line/layout.h). A node's row keeps only the sizes s <= P that leave
// at most C = reached - P nodes of its subtree out: a piece of P nodes
// leaves no more out of its top's subtree, nor of any subtree below it, so
// every cell such a piece needs is kept, and every kept cell is a real cut
// (no marker). A row has at most min(P, C + 1) cells. Rows lie where their
// subtree lies: size s of the node at position p is cell p + s - 1 of one
// array, so a heavy child's row becomes its parent's in place and a light
// child's is copied aside as it is joined.
// Needs: the layout of the tree, P read.
// Time: O(n * min(P, n - P + 1)). Memory: the layout, reached cells, and for
// each segment or row stepped by slices about as many cells as it has.
// Threads: the team's, as tasks (capped.cpp says how the work is shared);
// the answer is the same on any team.
#pragma once

#include <cstdint>

#include "common/cpu.h"
#include "common/threads.h"
#include "tulm/line/kept.h"
#include "tulm/line/layout.h"
#include "tulm/tree/split.h"
#include "tulm/tree/tables.h"

namespace tulm {

// Bytes of memory the layout and Capped take at most, besides t and sons,
// for cells of cell bytes.
double CappedBytes(int cell);

// Whether 16-bit cells hold every cut of a piece of P nodes or fewer.
bool Narrow(const Layout& lay);

// The answer, Cell std::uint16_t when Narrow, else std::uint32_t. tick,
// when given, is told how many of the nodes are merged, now and then, from
// any thread. at, when given, gets the position of the answer's top (0 for
// none). keep, when given (ChooseKept's), gets the rows it names.
template <class Cell>
Answer Capped(const Layout& lay, common::Team& team,
              void (*tick)(double done, double total) = nullptr, int* at = nullptr,
              bool wide = common::Avx2(), const Split& split = Split(),
              KeptRows<Cell>* keep = nullptr);

}  // namespace tulm
