// The drawing of --dot: Graphviz DOT text of the tree under node 1 and the
// least piece. The piece's nodes are filled and the edges its cut counts are
// dashed: the tree edges with one end in it, and the pairs that name one of
// its nodes as parent and are no tree edge (their child outside 1..n, node 1,
// or given another parent later), each drawn to a point. A tree of up to
// kWhole nodes is drawn whole; a larger one as the piece (node 1 when there
// is none), each part of the tree outside it one box labelled with its node
// count. A drawing that would still have more than kDrawn nodes has the
// piece in at most kGroups + 1 connected groups, a group's boxes and points
// bundled into one each (the manual page says how it reads). Time:
// O(reached), the parts passed over whole; memory n / 8 bytes and 16 bytes a
// piece node, besides the text (under 200 KB).
#pragma once

#include <string>
#include <vector>

#include "tulm/tree/tables.h"

namespace tulm {

// A subtree in depth-first order (each node's subtree right after it): at
// each position from 0 its node, its subtree size and its single cut.
struct Preorder {
  const int* node = nullptr;
  const int* size = nullptr;
  const int* single = nullptr;
  int count = 0;
};

constexpr int kWhole = 1000;  // trees of up to this many nodes are drawn whole
constexpr int kDrawn = 1500;  // nodes a drawing has at most before it is bundled
constexpr int kGroups = 300;  // groups of the piece in a bundled drawing, about

// Bytes Dot takes at most besides its text, for n and P as read.
double DotBytes();

// The drawing. tree: the whole tree under node 1 of reached nodes, or, when
// reached > kWhole and there is a piece, at least the answer's top's
// subtree; piece: Piece's nodes, empty when no row reaches P.
std::string Dot(const Preorder& tree, int reached, const std::vector<int>& piece,
                const Answer& answer);

}  // namespace tulm
