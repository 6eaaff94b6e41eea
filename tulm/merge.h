// The subtree merge pass of the cut tabulator and its two loops.
//
// Merging a child c into v joins a set of j nodes at v with one of k nodes
// at c: their cuts add, less the edge v-c counted by both, for size j + k;
// each size keeps its smallest candidate. Every size from 1 to a node's
// subtree size is reached by some connected set, so every cell of a row is a
// real cut, and since cuts are exact the order of the joins changes nothing.
// Backed by tests/tulm_test.cpp (a brute force over connected sets, a plain
// row-copying merge on a few hundred nodes of every shape, both builds).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "tables.h"

namespace tulm {

// Whether the loops run in their AVX2 build; set at start from what the CPU
// supports, and a test may turn it off.
extern bool wide;

// Joins the finished row sub (sizes 1..s) of a child into row (sizes 1..m so
// far), which then holds sizes 1..m + s, of which the first cap are kept
// (cap >= m). spare has room for m cells; sub must not overlap row's cells.
// Time O(min(m, cap) * min(s, cap)).
template <class Cell>
void Join(Cell* row, int m, const Cell* sub, int s, int cap, Cell* spare);

// Adds lift to cells 1..m of row (the heavy child's cuts behind row[0]).
template <class Cell>
void Raise(Cell* row, int m, Cell lift);

constexpr int kShort = 8;  // a light child's row this short joins in the step's one pass

// A step up a heavy path in one pass: row[1..m] holds the heavy child's
// cuts, and sub (s cells, s <= kShort, s < m) a light child's; row then
// holds u's row: single, each of those cuts plus lift, and sub joined in,
// cut at cap sizes.
template <class Cell>
void LiftJoin(Cell* row, int m, Cell lift, Cell single, const Cell* sub, int s, int cap);

// What Step needs of a tree, here its whole-program tables by node number;
// capped.cpp has another by depth-first position.
struct ByNode {
  int Lift(int u) const { return tulm::Lift(u); }
  int Single(int u) const { return tulm::Single(u); }
  int Size(int u) const { return nr[u]; }
  int FirstLight(int u) const { return Light(u, kid[u]); }
  int NextLight(int u, int c) const { return Light(u, nxt[c]); }
  int Light(int u, int c) const { return c == heavy[u] && c != 0 ? nxt[c] : c; }
};

// Node u's row from its heavy child's, which lies behind row[0] (m cells at
// row + 1), and from its light children's, get(c) giving each, which put(c)
// then gives back: row then holds u's row cut at cap sizes, whose cells Step
// returns. spare has room for cap cells.
template <class Cell, class Get, class Put, class Tree = ByNode>
int Step(Cell* row, int m, int u, int cap, Get&& get, Put&& put, Cell* spare,
         const Tree& tree = Tree()) {
  const Cell lift = static_cast<Cell>(tree.Lift(u)), single = static_cast<Cell>(tree.Single(u));
  const int keep = std::min(m, cap - 1);  // the heavy child's cells that stay
  int c = tree.FirstLight(u);
  if (c != 0 && tree.Size(c) <= kShort && tree.Size(c) < keep) {
    LiftJoin(row, keep, lift, single, get(c), tree.Size(c), cap);
    m = std::min(keep + 1 + tree.Size(c), cap);
    put(c);
    c = tree.NextLight(u, c);
  } else {
    if (lift != 0) Raise(row, keep, lift);
    row[0] = single;
    m = keep + 1;
  }
  for (; c != 0; c = tree.NextLight(u, c)) {
    const int s = std::min(tree.Size(c), cap);
    Join(row, m, get(c), s, cap, spare);
    m = std::min(m + s, cap);
    put(c);
  }
  return m;
}

// The rows of every node reached from node 1, children before parents, in a
// stack of stretches: each heavy path's rows live in one stretch of cells,
// the row of a node one cell in front of its heavy child's, and a light
// child's stretch is dropped once joined, so the stretches in use take at
// most 2n cells. For each unit top u, done(u, row) is called once its row
// is complete, with row holding sizes 1..nr[u] (valid during the call
// only); the row of the unit's node j below u is row + j. Needs Plan().
// Time: every pair of nodes meets in one join at most, n(n-1)/2 steps.
// Calls nest one level per light edge, at most log2(n) + 1 deep.
template <class Cell>
void Stream(const std::function<void(int u, const Cell* row)>& done);

// Cells Stream takes.
std::int64_t StreamCells();

}  // namespace tulm
