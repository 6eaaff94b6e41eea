// The drawing of --dot: Graphviz DOT text of the tree under node 1 and the
// least piece, its nodes filled and the edges its cut counts dashed: the tree
// edges with one end in it, and the pairs that name one of its nodes as
// parent and are no tree edge (their child outside 1..n, node 1, or given
// another parent later), each drawn to a point of its own.
// The rules of what is drawn, in turn:
// - A tree of at most kWhole nodes is drawn whole, when that drawing has at
//   most kDrawn items (nodes, points and boxes).
// - Else the piece (node 1 when there is none) is drawn, with each part of
//   the tree outside it one box labelled with its node count (the part above
//   the piece's top too, p1), and each stray pair a point.
// - When that still has more than kDrawn items, the piece goes into groups,
//   made walking up: a node closes its group once it and the nodes below it
//   in none are a kGroups-th of the piece (the top's group takes the rest).
//   Each group is one node labelled "v +m" (node v and m more), its boxes one
//   box "k parts" and its points one point, each edge to them labelled "k
//   edges": at most about 3 (kGroups + 1) items whatever n, P or the cut.
// - The lines are sorted by node number, so that the text is the same
//   whichever depth-first order the tree came in.
// Needs: a Preorder of the tree (dot.cpp's Dot says which subtree).
// Time: O(reached), the parts passed over whole. Memory: DotBytes.
#pragma once

#include <string>
#include <vector>

#include "tulm/piece/preorder.h"
#include "tulm/tree/tables.h"

namespace tulm {

constexpr int kWhole = 1000;  // trees of up to this many nodes are drawn whole
constexpr int kDrawn = 1500;  // items a drawing has at most before it is bundled
constexpr int kGroups = 300;  // groups of the piece in a bundled drawing, about (and one)

// Bytes Dot takes at most besides its text, for n and P as read.
double DotBytes();

// The drawing. tree: the whole tree under node 1 of reached nodes, or, when
// reached > kWhole and there is a piece, at least the answer's top's
// subtree; piece: Piece's nodes, empty when no row reaches P. For a
// witness of witness nodes (WitnessAt, which has one), answer is its cut
// and node: the caption says so.
std::string Dot(const Preorder& tree, int reached, const std::vector<int>& piece,
                const Answer& answer, int witness = 0);

}  // namespace tulm
