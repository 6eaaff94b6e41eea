// The rows the answer alone's merge keeps for a walk down from the answer's
// top (--piece): each light child's row as it is joined, and a heavy path's
// row every so often, where the cells the steps above it join since the
// last one kept add up to a share of its own (a row the walk makes again
// from the kept row below it, in a band of its cells). Which rows are kept
// and where their cells lie follow from the layout alone, before the merge,
// so the merge writes each into its own place from any thread.
// Needs: the layout of the tree (layout.h), 1 <= P <= reached.
// Time: O(reached), on the team. Memory: the kept cells, 4 bytes a position
// and 20 a kept row (4 while they are chosen). Threads: ChooseKept's region;
// the merge fills the rows.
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
  std::vector<std::vector<int>> chosen;  // by blocks of positions, until HoldKept lays them
  std::vector<int> slot;            // by position: its row's index below, -1 for none
  std::vector<int> where;           // the kept positions, in increasing order
  std::vector<int> lo, hi;          // sizes held (a segment's merge may hold fewer at the top)
  std::vector<std::size_t> offset;  // size s of row i at cells[offset[i] + s] (a light
                                    // child's cut less 2, as it is joined)
  std::size_t rows = 0, used = 0;   // rows and cells in all
  std::unique_ptr<Cell[]> cells;    // none until HoldKept: the merge writes them

  // The bytes HoldKept takes (none when no row is kept).
  double Bytes(int reached) const {
    return rows == 0 ? 0
                     : sizeof(Cell) * static_cast<double>(used) + 20.0 * rows + 4.0 * (reached + 2);
  }
};

// The rows to keep (in chosen, 4 bytes a row), none when P is 1.
template <class Cell>
KeptRows<Cell> ChooseKept(const Layout& lay, common::Team& team);

// The rows chosen laid out, their cells held for the merge to fill (a slot a
// position only when some row is kept).
template <class Cell>
void HoldKept(const Layout& lay, common::Team& team, KeptRows<Cell>& k);

}  // namespace tulm
