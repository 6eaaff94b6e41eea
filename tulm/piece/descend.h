// The piece of --piece from the rows the answer alone's merge kept
// (tulm/line/kept.h), the same piece as Piece's sweep chooses: a walk down
// from the top that holds, at each node it takes, the sizes its part can
// have in some least-cut piece with the nodes taken so far and without those
// left out. At a node the rows of its step (its heavy child's lifted, then
// each light child joined in the walk's order) are made again in a band of
// sizes about those; back from the top's sizes they give the sizes each step
// can start from, and forward, child by child in the walk's order, the sizes
// each child can have: a child is taken when one of them holds it (and then
// walked with those), a run of sibling leaves of one single cut takes as many
// as one can, and the heavy child gets what is left. A heavy child's row
// comes from the kept row below it, made again upwards in a band.
// Needs: the answer's top (its position) and the rows Capped kept for it.
// Time: at each node taken, its step's joins in the band (its light
// children's sizes wide, about), and the steps from the kept row below once
// a path. Memory: the bands of the nodes on the way down, and a path's rows
// made again since the kept row below.
// Threads: none (one walk).
#pragma once

#include <vector>

#include "common/threads.h"
#include "tulm/line/kept.h"
#include "tulm/line/layout.h"

namespace tulm {

// The piece's nodes in increasing order, topped at position top (Capped's)
// with the least cut cut, from the rows kept; empty when top is 0.
template <class Cell>
std::vector<int> PieceFromKept(const Layout& lay, const KeptRows<Cell>& kept, int top, int cut,
                               common::Team& team);

// Whether the piece is found walking down from kept rows (else by Piece's
// sweep), and then kept: the rows to keep, their cells held. So for pieces
// of more than a few hundred nodes when the rows are few enough; throws
// NoRoomForPiece (piece.h) when they do not fit, with the need bytes the
// run holds besides, in the memory left.
template <class Cell>
bool KeepForPiece(const Layout& lay, double need, common::Team& team, KeptRows<Cell>& kept);

// Node numbers (at most most) in increasing order: by a mark a node number
// when they are many, else by a sort.
void SortNodes(std::vector<int>& nodes, int most);

}  // namespace tulm
