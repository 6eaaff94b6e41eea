// The rows the answer alone's merge keeps for a walk down from the answer's
// top (--piece): each light child's row as it is joined, and a heavy path's
// row every so often, where the cells the steps above it join since the
// last one kept add up to a share of its own (a row the walk makes again
// from the kept row below it, in a band of its cells). Which rows are kept
// and where their cells lie follow from the layout alone, before the merge,
// so the merge writes each into its own place from any thread.
// Needs: the layout of the tree (layout.h), 1 <= P <= reached.
// Time: ChooseKept O(reached), on the team. Memory: the kept cells, 4 bytes
// a position and 16 a kept row. Threads: ChooseKept's region; the merge
// fills the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/threads.h"
#include "tulm/line/layout.h"

namespace tulm {

// Steps that join between two rows kept on a heavy path, at most.
constexpr int kKeptSteps = 64;

template <class Cell>
struct KeptRows {
  std::vector<int> slot;            // by position: its row's index below, -1 for none
  std::vector<int> where;           // the kept positions, in increasing order
  std::vector<int> lo, hi;          // sizes held (a segment's merge may hold fewer at the top)
  std::vector<std::size_t> offset;  // size s of row i at cells[offset[i] + s] (a light
                                    // child's cut less 2, as it is joined)
  std::size_t used = 0;             // cells in all
  std::unique_ptr<Cell[]> cells;    // none until Hold: the merge writes them

  double Bytes() const {
    return sizeof(Cell) * static_cast<double>(used) + 16.0 * where.size() + 4.0 * slot.size();
  }
};

// The rows to keep, without their cells; none (no slot) when P is 1.
template <class Cell>
KeptRows<Cell> ChooseKept(const Layout& lay, common::Team& team);

// The cells of the rows chosen, for the merge to fill.
template <class Cell>
void HoldKept(KeptRows<Cell>& k);

}  // namespace tulm
