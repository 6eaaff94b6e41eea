// One least-cut piece of P nodes, for --piece. Its topmost node is the
// answer's top; below it, a walk of the top's subtree depth first (a node's
// children in increasing order, but the heavy child last) takes each node met
// whenever some least-cut piece holds it with the nodes taken so far and
// without those left out. Time: one sweep of the top's subtree (n * P at
// most), and B / 2 steps a position more when the choices do not fit;
// memory O(P log n) besides the walk and the choices or checkpoints.
#pragma once

#include <vector>

#include "common/cpu.h"
#include "tulm/tables.h"

namespace tulm {

// The answer's top's subtree in the walk's order: at each position the
// node, its subtree size and its single cut. Empty when there is no top.
struct Walk {
  std::vector<int> node, size, single;
};

// Bytes of choices Piece keeps for the whole walk at most; past them it
// sweeps segments again.
constexpr double kChoiceBytes = 16 << 20;

// The walk from the plan.
Walk WalkOf(const Tree& tree, const Answer& answer);

// Bytes the walk and Piece take at most for a subtree of L nodes.
double PieceBytes(int L, double choiceBytes = kChoiceBytes);

// The nodes of the piece in increasing order; empty when no row reaches P.
// walk: the answer's, from WalkOf or Capped. tick as for Capped, over the
// top's subtree.
std::vector<int> Piece(const Walk& walk, const Answer& answer,
                       void (*tick)(double done, double total) = nullptr,
                       double choiceBytes = kChoiceBytes, bool wide = common::Avx2());

}  // namespace tulm
