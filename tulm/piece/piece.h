// One least-cut piece of P nodes, for --piece. Its topmost node is the
// answer's top; below it, a walk of the top's subtree depth first (a node's
// children in increasing order, but the heavy child last) takes each node met
// whenever some least-cut piece holds it with the nodes taken so far and
// without those left out. Only nodes less than P deep below the top can be in
// a piece, so the walk covers only them, and a run of sibling leaves of the
// same single cut is one step of it.
// Needs: the answer (its cut and top) of the tree the layout or the walk is of.
// Time: one sweep of the walk's positions, each step as wide as the nodes the
// walk can still leave out there (at most min(P, L - P + 1) for L nodes), on
// the team where it is wide; and about (B + b) / 2 steps a position more when
// the choices do not fit (docs/design.md). Memory: checked before it is
// taken (common/room.h): the walk's positions (28 bytes each) and their
// stack as they grow, then two rows, the rows of the ends of subtrees still
// to pass, and the choices or the states.
// Threads: slices of a long row's cells, each a task. Each function below
// throws NoRoomForPiece when the memory it needs is not there, and
// std::bad_alloc when a table cannot be had.
#pragma once

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/cpu.h"
#include "common/threads.h"
#include "tulm/line/layout.h"
#include "tulm/piece/preorder.h"
#include "tulm/tree/split.h"
#include "tulm/tree/tables.h"

namespace tulm {

// What the piece throws when the memory it needs is not there; why says so
// as a refusal does ("the piece needs 12.3 MiB of memory and 4.5 MiB is
// available"). Caught as a std::bad_alloc, it is one.
struct NoRoomForPiece : std::bad_alloc {
  std::string why;
  explicit NoRoomForPiece(std::string text) : why(std::move(text)) {}
  const char* what() const noexcept override { return why.c_str(); }
};

// Throws NoRoomForPiece when need bytes, all the run holds from then on, do
// not fit (common/room.h's NoRoom).
void NeedForPiece(double need);

// A piece in increasing node order and its cut; empty, cut kNone, for none.
struct Witness {
  std::vector<int> piece;
  int cut = kNone;
};

// The nodes of the piece in increasing order; empty when no row reaches P.
// From the layout, the top at position top (Capped's); or from the plan's
// walk (WalkOf). tick, when given, is told now and then how many of the
// top's subtree's nodes are swept.
std::vector<int> Piece(const Layout& lay, int top, const Answer& answer, common::Team& team,
                       void (*tick)(double done, double total) = nullptr,
                       bool wide = common::Avx2(), const Split& split = Split());
std::vector<int> Piece(const Preorder& walk, const Answer& answer, common::Team& team,
                       void (*tick)(double done, double total) = nullptr,
                       bool wide = common::Avx2(), const Split& split = Split());

// For any cell (--at): the least-cut piece of size nodes topped by node that
// the walk chooses, as Piece does with node as the top and size as P, and its
// cut; none when node's row has no such size (node 1 does not reach node, or
// its subtree is smaller). From the layout (a scan for node's position, then
// the cost of node's subtree), or from node's subtree in the walk's order
// (WalkOf(tree, {kNone, node})).
Witness WitnessAt(const Layout& lay, int node, int size, common::Team& team,
                  void (*tick)(double done, double total) = nullptr, bool wide = common::Avx2(),
                  const Split& split = Split());
Witness WitnessAt(const Preorder& walk, int size, common::Team& team,
                  void (*tick)(double done, double total) = nullptr, bool wide = common::Avx2(),
                  const Split& split = Split());

// The piece's line as --piece writes it: its node numbers, one space apart,
// and a line feed; a long one on threads threads.
std::string PieceText(const std::vector<int>& piece, int threads = 1);

}  // namespace tulm
