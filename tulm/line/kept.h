// The rows the answer alone's merge keeps for a walk down from the answer's
// top (--piece): each light child's row as it is joined, and a heavy path's
// row every so often, where the cells the rows above it join since the last
// one kept add up to a share of its own (ChooseKept: a row one walk down can
// make again from the kept row below it in a band of its cells). Which rows
// are kept and where their cells lie follow from the layout alone, before the
// merge, so the merge writes each into its own place from any thread.
// Needs: the layout of the tree (layout.h), 1 <= P <= reached.
// Time: ChooseKept O(reached). Memory: the kept cells, 4 bytes a position and
// 16 a kept row. Threads: none of its own; the merge fills the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tulm/line/layout.h"

namespace tulm {

// Positions between two rows kept on a heavy path whose steps change cells,
// at most.
constexpr int kKeptSteps = 64;

template <class Cell>
struct KeptRows {
  std::vector<int> slot;            // by position: its row's index below, -1 for none
  std::vector<int> where;           // the kept positions
  std::vector<int> lo, hi;          // sizes held (a segment's merge may hold fewer at the top)
  std::vector<std::size_t> offset;  // size s of row i at cells[offset[i] + s] (a light
                                    // child's cut less 2, as it is joined)
  std::unique_ptr<Cell[]> cells;    // not set until the merge writes them
};

// Bytes the kept rows of this layout take, for cells of cell bytes (0 when the
// layout keeps none worth keeping).
double KeptBytes(const Layout& lay, int cell);

// The rows to keep, their cells to be filled by Capped; empty (no slot) when
// P is 1, which needs none.
template <class Cell>
KeptRows<Cell> ChooseKept(const Layout& lay);

}  // namespace tulm
