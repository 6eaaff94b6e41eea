// The rows in node order, for writing the table front to back: the merge runs
// once (Gather), keeping the rows of some units; any other node's row is made
// again (RowOf) from the nearest kept row below it on its heavy path, by the
// merge's own steps, its light children's rows being kept always. Choose picks
// the units to keep within a budget of cells.
// Needs: the plan (tulm/tree Plan). Time: one merge plus the remaking; O(n)
// a weighing. Memory: the kept rows and, per thread that remakes, two rows.
// Threads: Gather on the team it is given; RowOf on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/cpu.h"
#include "tulm/tree/split.h"
#include "tulm/tree/tables.h"

namespace tulm {

// A unit as Choose weighs it: its top, whether it is its heavy path's top
// unit, the steps of making its rows, its nodes and the cells of its row.
struct Unit {
  int top;
  bool last;
  double steps, nodes, cells;
};

// Cells Gather takes besides the kept rows, at most, on threads threads.
double GatherCells(int threads);

// The units to keep, by top: keep[u] set for a kept unit topped by u.
struct Keeping {
  std::vector<char> keep;
  std::int64_t cells = 0;  // the cells kept
  double remake = 0;       // the steps (cells touched) of making again the rows not kept
  double tau = 0;          // the threshold
};

// The units as Choose weighs them, over and over: in a few floats each, and
// without the paths of one unit, which are always kept.
struct Weights {
  std::vector<float> steps, nodes, cells;
  std::vector<char> last;
  double alone = 0;  // the cells of the paths of one unit
  double most = 0;   // all steps
};
Weights Weigh(const std::vector<Unit>& units);

// What the plan tells of the work, in one walk over the tree: the units,
// heavy path by heavy path, each path bottom up, and their weights; the
// cells the merge touches, about (Gather's work on one thread); the cells
// of all rows.
struct Scale {
  std::vector<Unit> units;
  Weights weights;
  double merge = 0, cells = 0;
};
Scale Measure(const Tree& tree);
double MergeCells(const Tree& tree);        // Measure(tree).merge
std::vector<Unit> Units(const Tree& tree);  // Measure(tree).units

// Walking each heavy path up, keeps its top and every unit whose steps since
// the last kept one pass a threshold: the least threshold (from least on)
// whose kept rows fit in budget cells (more only when the tops alone need
// more). weights: Weigh(units).
Keeping Choose(const std::vector<Unit>& units, const Weights& weights, double budget,
               double least = 0);
inline Keeping Choose(const std::vector<Unit>& units, double budget) {
  return Choose(units, Weigh(units), budget);
}

// Bytes a node that choosing and keeping take besides the rows: the units
// while Choose weighs them, where each kept row is and where a row made
// again starts.
constexpr double kChooseBytes = 32 + 8 + 4 + 1;

// What the merge leaves for writing: the kept rows, each node's wide field
// characters (beyond three a field) and the answer.
template <class Cell>
struct Rows {
  std::vector<std::int64_t> kept;  // for a unit top: where its row is kept, else -1
  std::vector<int> from;           // for a unit top: the unit a row made again starts from
  std::unique_ptr<Cell[]> store;   // the kept rows
  std::vector<std::uint64_t> extra;
  Answer answer;
};

// Runs the merge on threads threads (1, or the team's size), keeping the
// units keep marks (every unit when keep is empty). The rows, the counts
// and the answer are the same for every number of threads.
template <class Cell>
Rows<Cell> Gather(const Tree& tree, const std::vector<char>& keep, int threads = 1,
                  bool wide = common::Avx2(), const Split& split = Split());

// Whether the row of node v is kept (else RowOf makes it again).
template <class Cell>
bool Kept(const Tree& tree, const Rows<Cell>& rows, int v) {
  return rows.kept[tree.unit[v]] >= 0;
}

// The row of node v reached from node 1 (sizes 1..nr[v]): kept, or made in
// work, which has room for n + 1 cells, with spare as much again (neither is
// touched for a kept row). Safe from several threads at once, each with its
// own work and spare.
template <class Cell>
const Cell* RowOf(const Tree& tree, const Rows<Cell>& rows, int v, Cell* work, Cell* spare,
                  bool wide);

}  // namespace tulm
