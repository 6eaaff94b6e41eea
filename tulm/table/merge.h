// The subtree merge and its loops. Joining a child's row into its parent's
// adds the cuts of a set at each, less the edge between them counted by both,
// for the sum of their sizes; each size keeps its least candidate. Every size
// up to a subtree's is reached, so every cell is a real cut and the order of
// the joins changes nothing. wide: run the loops in their AVX2 build.
// Needs: the plan (tulm/tree Plan) for MergeUnits and ByNode.
// Time: a join of rows of m and s cells, min(m, cap) * min(s, cap) steps;
// the whole merge n(n-1)/2 at most. Memory: 2n + 2 cells for MergeUnits.
// Threads: the caller's one; the loops hold no state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "tulm/tree/tables.h"

namespace tulm {

// Joins the finished row sub (sizes 1..s) of a child into row (sizes 1..m so
// far), which then holds sizes 1..m + s, of which the first cap are kept
// (cap >= m). spare has room for m cells; sub must not overlap row's cells.
// Time O(min(m, cap) * min(s, cap)).
template <class Cell>
void Join(Cell* row, int m, const Cell* sub, int s, int cap, Cell* spare, bool wide);

// Cells lo..hi-1 of the join of sub (s cells) into a row whose m cuts
// before it are old: into row, each cell z the least of old[z] (z < m) and
// old[i] + sub[z - i - 1] - 2. Threads may each make cells of one join at
// once, apart. Time O((hi - lo) * min(m, s)).
template <class Cell>
void JoinRange(Cell* row, const Cell* old, int m, const Cell* sub, int s, int lo, int hi,
               bool wide);

// Adds lift to cells 1..m of row (the heavy child's cuts behind row[0]).
template <class Cell>
void Raise(Cell* row, int m, Cell lift, bool wide);

// Joins k light children that are leaves of single cut 1 at once into row
// (sizes 1..m so far), which then holds sizes 1..m + k, the first cap kept:
// taking j of them adds j nodes and takes j from the cut. O(min(m + k, cap)
// * min(k, 16)).
template <class Cell>
void JoinLeaves(Cell* row, int m, int k, int cap);

constexpr int kShort = 8;  // a light child's row this short joins in the step's one pass

// A step up a heavy path in one pass: row[1..m] holds the heavy child's
// cuts, and sub (s cells, s <= kShort, s < m) a light child's; row then
// holds u's row: single, each of those cuts plus lift, and sub joined in,
// cut at cap sizes.
template <class Cell>
void LiftJoin(Cell* row, int m, Cell lift, Cell single, const Cell* sub, int s, int cap, bool wide);

// What Step needs of a tree, here the plan's tables by node number; a
// path swept in windows (gather.cpp's PathView) is another. Each view is
// a struct of what it reads, with the free functions Lift, Single, Size,
// FirstLight, NextLight and PastLeaves over it.
struct ByNode {
  const Tree& tree;
};
inline int Lift(const ByNode&, int u) { return Lift(u); }
inline int Single(const ByNode&, int u) { return Single(u); }
inline int Size(const ByNode&, int u) { return nr[u]; }
// c, or the child after it when c is u's heavy child.
inline int LightFrom(const ByNode& v, int u, int c) {
  return c == v.tree.heavy[u] && c != 0 ? v.tree.nxt[c] : c;
}
inline int FirstLight(const ByNode& v, int u) { return LightFrom(v, u, v.tree.kid[u]); }
inline int NextLight(const ByNode& v, int u, int c) { return LightFrom(v, u, v.tree.nxt[c]); }
// The lowest node of top's heavy path, depth steps below it.
inline int Bottom(const ByNode& v, int top, int& depth) {
  int u = top;
  for (depth = 0; v.tree.heavy[u] != 0; ++depth) u = v.tree.heavy[u];
  return u;
}
// From light child c of u on, past the leaves of single cut 1: the first
// light child that is none of them (0 when none is left); leaves counts
// those passed.
inline int PastLeaves(const ByNode& v, int u, int c, int& leaves) {
  for (; c != 0 && Size(v, c) == 1 && Single(v, c) == 1; c = NextLight(v, u, c)) ++leaves;
  return c;
}

// Joins as Join does: Step's way of joining a light child's row, unless it
// is given another (one that shares a long join between threads, say).
struct PlainJoin {
  template <class Cell>
  void operator()(Cell* row, int m, const Cell* sub, int s, int cap, Cell* spare, bool wide) const {
    Join(row, m, sub, s, cap, spare, wide);
  }
};

// The leaves of single cut 1 among u's light children from c on, the most
// common light children, all alike, counted up to most.
template <class View>
int AlikeLeaves(const View& view, int u, int c, int most) {
  int leaves = 0;
  for (int d = c; d != 0 && leaves < most; d = NextLight(view, u, d)) {
    leaves += Size(view, d) == 1 && Single(view, d) == 1;
  }
  return leaves;
}

// The rest of Step for a node u with two or more light leaves of single cut
// 1 (keep of the heavy child's cells stay): all of those join at once, then
// each other light child's row.
template <class Cell, class Get, class Put, class View, class Joiner>
int StepWithLeaves(Cell* row, int keep, int u, int cap, Get&& get, Put&& put, Cell* spare,
                   const View& view, bool wide, bool visitLeaves, const Joiner& join) {
  const Cell lift = static_cast<Cell>(Lift(view, u)), single = static_cast<Cell>(Single(view, u));
  int c = FirstLight(view, u);
  int leaves = 0;
  for (int d = PastLeaves(view, u, c, leaves); d != 0;) {
    d = NextLight(view, u, d);
    if (d != 0) d = PastLeaves(view, u, d, leaves);
  }
  int m = 0;
  const int first = std::min(leaves, kShort);
  if (leaves <= 2 * kShort && first < keep) {
    // Through the vector loops as short rows: j + 1 leaves at once add
    // j + 1 nodes and take j + 1 from the cut, as a row whose cell j is
    // 1 - j would (sums wrap in the cell's width, and every candidate is
    // a real cut).
    Cell sub[kShort];
    for (int j = 0; j < kShort; ++j) sub[j] = static_cast<Cell>(1 - j);
    LiftJoin(row, keep, lift, single, sub, first, cap, wide);
    m = std::min(keep + 1 + first, cap);
    if (leaves > first) {
      Join(row, m, sub, leaves - first, cap, spare, wide);
      m = std::min(m + leaves - first, cap);
    }
  } else {
    if (lift != 0) Raise(row, keep, lift, wide);
    row[0] = single;
    m = keep + 1;
    JoinLeaves(row, m, leaves, cap);
    m = std::min(m + leaves, cap);
  }
  for (; c != 0; c = NextLight(view, u, c)) {
    if (Size(view, c) == 1 && Single(view, c) == 1) {
      if (visitLeaves) {
        get(c);
        put(c);
        continue;
      }
      int passed = 0;
      c = PastLeaves(view, u, c, passed);
      if (c == 0) break;
    }
    const int s = std::min(Size(view, c), cap);
    join(row, m, get(c), s, cap, spare, wide);
    m = std::min(m + s, cap);
    put(c);
  }
  return m;
}

// Node u's row from its heavy child's, which lies behind row[0] (m cells at
// row + 1), and from its light children's, get(c) giving each, which put(c)
// then gives back: row then holds u's row cut at cap sizes, whose cells Step
// returns. view tells the tree (ByNode, or a path in windows); spare has room for
// cap cells. Leaves of single cut 1 join without their rows: get and put
// see them only when asked (visitLeaves), for what else they do. join joins
// each light child's row that is not a leaf's.
template <class Cell, class Get, class Put, class View, class Joiner = PlainJoin>
int Step(Cell* row, int m, int u, int cap, Get&& get, Put&& put, Cell* spare, const View& view,
         bool wide, bool visitLeaves = true, const Joiner& join = Joiner()) {
  const int keep = std::min(m, cap - 1);  // the heavy child's cells that stay
  int c = FirstLight(view, u);
  if (AlikeLeaves(view, u, c, 2) == 2) {
    return StepWithLeaves(row, keep, u, cap, get, put, spare, view, wide, visitLeaves, join);
  }
  const Cell lift = static_cast<Cell>(Lift(view, u)), single = static_cast<Cell>(Single(view, u));
  if (c != 0 && Size(view, c) <= kShort && Size(view, c) < keep) {
    LiftJoin(row, keep, lift, single, get(c), Size(view, c), cap, wide);
    m = std::min(keep + 1 + Size(view, c), cap);
    put(c);
    c = NextLight(view, u, c);
  } else {
    if (lift != 0) Raise(row, keep, lift, wide);
    row[0] = single;
    m = keep + 1;
  }
  for (; c != 0; c = NextLight(view, u, c)) {
    const int s = std::min(Size(view, c), cap);
    join(row, m, get(c), s, cap, spare, wide);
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
// only); the row of the unit's node j below u is row + j.
// Time: every pair of nodes meets in one join at most, n(n-1)/2 steps.
// Calls nest one level per light edge, at most log2(n) + 1 deep.
template <class Cell>
void MergeUnits(const Tree& tree, const std::function<void(int u, const Cell* row)>& done,
                bool wide);

}  // namespace tulm
