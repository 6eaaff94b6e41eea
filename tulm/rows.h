// The rows in node order, for writing the table front to back: the merge
// runs once (Gather) and keeps the rows of some units; the row of any other
// node is made again (Row) from the nearest kept row below it on its heavy
// path, by the same steps the merge took, its light children's rows being
// kept always. Which units are kept (Choose) follows a budget of cells:
// walking each heavy path up, a unit is kept once the steps since the last
// kept one cost more than a threshold, the least threshold whose kept rows
// fit. With room for every unit nothing is made again.
// Time: one merge, plus Cost() steps; memory: the budget (or the rows of the
// heavy paths' tops, if more) and two rows of n + 1 cells for each thread
// that makes rows again.
// Backed by tests/tulm_test.cpp (every node's row against the plain merge,
// with budgets from nothing to everything).
#pragma once

#include <cstdint>
#include <vector>

namespace tulm {

// For each node, the characters its row's fields take beyond three each
// (filled by Gather).
extern std::vector<std::uint64_t> extra;

// Marks the units whose rows Gather keeps, within cells cells (more only
// when the tops of the heavy paths alone need more). Returns the cells
// kept. Needs Plan().
std::int64_t Choose(double cells);

// Bytes a node that choosing and keeping take besides the rows: the units
// while Choose weighs them, where each kept row is and where a row made
// again starts.
constexpr double kChooseBytes = 32 + 8 + 4 + 1;

// The steps (cells touched) that making again every row not kept costs.
double Cost();

// Keeps no row (for placing rows as they finish).
void KeepNothing();

// Runs the merge: fills extra, best and bestTop, and keeps the rows Choose
// marked (every row when neither Choose nor KeepNothing has run).
template <class Cell>
void Gather();

// Whether the row of node v is kept (else Row makes it again).
bool Kept(int v);

// The row of node v reached from node 1 (sizes 1..nr[v]): kept, or made in
// work, which has room for n + 1 cells, with spare as much again (neither
// is touched for a kept row). Safe to call from several threads at once,
// each with its own work and spare.
template <class Cell>
const Cell* Row(int v, Cell* work, Cell* spare);

// Frees what Gather kept.
void Forget();

}  // namespace tulm
