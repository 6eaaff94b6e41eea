// One least-cut piece of P nodes, for --piece.
//
// The piece's topmost node is bestTop (the lowest-numbered node whose row
// reaches the least cut). Below it the choice is fixed by a walk of its
// subtree in depth-first order, a node's children in increasing node order
// except that the child with the largest subtree (the lowest-numbered among
// equals) comes last: each node met is taken whenever some least-cut piece
// holds it together with the nodes taken so far and without those left out;
// a node left out leaves out its subtree. So among the least-cut pieces with
// that top, the one whose nodes come first in that walk is chosen.
//
// In that order a piece is a path through the positions: at a node, take it
// (go on to the next position) or leave it and its subtree out (go past its
// subtree). A node's cost is its single cut less 2, so the cut is the top's
// single cut plus the costs of the rest. g[p][s], the least cost of s nodes
// from position p on, comes from g[p + 1] and g[p + subtree size] in one
// sweep from the end, which needs O(log n) rows alive (a light child's
// subtree ends where its parent's does not; the heavy child's ends with its
// parent's). Only the sizes the walk can need at p are made: at most p - 1
// nodes come before it and at least its ancestors below the top do. The
// walk then reads the choices front to back: when they take too much
// memory, the sweep leaves a checkpoint every B positions, and each stretch
// the walk enters, at p with s nodes to take, is swept again from its
// checkpoint down to p for the sizes s - (q - p)..s at each q, no more.
// Time: one sweep of the top's subtree (n * P at most), and B / 2 steps a
// position more when the choices do not fit; memory O(P * log n) besides
// the walk (five integers a node of the subtree) and the choices or the
// checkpoints. Backed by tests/tulm_test.cpp (a brute force over connected
// sets for the cut and the rule, ties, and stretches against the whole).
#pragma once

#include <vector>

namespace tulm {

// bestTop's subtree in the walk's order: at each position the node, its
// subtree size and its single cut (tables.h). Empty when bestTop is 0.
struct Walk {
  std::vector<int> node, size, single;
};

// Bytes of choices Piece keeps for the whole walk at most; past them it
// sweeps stretches again. A test may lower it.
extern double choiceBytes;

// The walk from the plan's tables; needs Plan() and bestTop.
Walk WalkOf();

// Bytes the walk and Piece take at most for a subtree of L nodes.
double PieceBytes(int L);

// The nodes of the piece in increasing order; empty when no row reaches P.
// Needs best and bestTop from a pass and their walk. tick as for Capped,
// over the top's subtree.
std::vector<int> Piece(const Walk& walk, void (*tick)(double done, double total) = nullptr);

}  // namespace tulm
