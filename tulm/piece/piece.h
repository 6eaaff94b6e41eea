// One least-cut piece of P nodes, for --piece. Its topmost node is the
// answer's top; below it, a walk of the top's subtree depth first (a node's
// children in increasing order, but the heavy child last) takes each node met
// whenever some least-cut piece holds it with the nodes taken so far and
// without those left out. Only nodes less than P deep below the top can be in
// a piece, so the walk covers only them, and a run of sibling leaves of the
// same single cut is one step of it. Time: one sweep of those nodes, each
// step as wide as the nodes the walk can still leave out there (at most
// min(P, L - P + 1) for L nodes), on the team where it is wide; and about
// (B + b) / 2 steps a position more when the choices do not fit. Memory: 28
// bytes a position, the rows of the ends of subtrees still to pass (log2 L),
// and the choices or the states.
#pragma once

#include <vector>

#include "common/cpu.h"
#include "common/threads.h"
#include "tulm/line/capped.h"
#include "tulm/line/layout.h"
#include "tulm/tree/tables.h"

namespace tulm {

// The answer's top's subtree in the walk's order: at each position the
// node, its subtree size and its single cut. Empty when there is no top.
struct Walk {
  std::vector<int> node, size, single;
};

// The walk from the plan.
Walk WalkOf(const Tree& tree, const Answer& answer);

// Bytes Piece takes at most for a subtree of L nodes.
double PieceBytes(int L, double choiceBytes = Split().choiceBytes);

// The nodes of the piece in increasing order; empty when no row reaches P.
// From the layout, the top at position at (Capped's); or from the plan's
// walk. tick as for Capped, over the top's subtree.
std::vector<int> Piece(const Layout& lay, int at, const Answer& answer, common::Team& team,
                       void (*tick)(double done, double total) = nullptr,
                       bool wide = common::Avx2(), const Split& split = Split());
std::vector<int> Piece(const Walk& walk, const Answer& answer, common::Team& team,
                       void (*tick)(double done, double total) = nullptr,
                       bool wide = common::Avx2(), const Split& split = Split());

}  // namespace tulm
