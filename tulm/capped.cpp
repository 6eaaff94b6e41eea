#include "tulm/capped.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "tulm/merge.h"
#include "tulm/tables.h"

namespace tulm {

namespace {

constexpr int kTickNodes = 1 << 16;  // nodes merged between two ticks

// The tree under node 1 by depth-first position, a node's heavy child first:
// the node at position p is at[p], its subtree takes positions p..p +
// size[p] - 1, its heavy child (if any) is at p + 1 and its light children
// come after the heavy child's subtree, in increasing node order. A heavy
// path is a run of positions, so the merge reads its tables front to back.
// Positions count from 1; 0 stands for none.
struct ByPosition {
  std::vector<int> at, size, single;
  int light = 0;  // a bound on the light edges on any way down: log2(n) + 1

  int Lift(int p) const { return single[p] - 2; }
  int Single(int p) const { return single[p]; }
  int Size(int p) const { return size[p]; }
  int FirstLight(int p) const { return size[p] > 1 ? NextLight(p, p + 1) : 0; }
  int NextLight(int p, int c) const {
    const int q = c + size[c];
    return q < p + size[p] ? q : 0;
  }
};

// Lays out the tree under node 1 (t and sons as the reader left them).
// The child lists are made once by node number; everything after works by
// breadth-first index, where a node's children are a run of indices and
// the loops read their tables front to back whatever the node numbers. O(n)
// time and six integers a node at most.
void Layout(ByPosition& tree) {
  std::vector<int> order{1};  // breadth first: the nodes node 1 reaches, parents first
  std::vector<int> count;     // children of the node at each index
  {
    // Children of each node in increasing order, counted into one list.
    std::vector<int> first(static_cast<std::size_t>(n) + 2, 0), child(static_cast<std::size_t>(n));
    for (int i = 2; i <= n; ++i) {
      if (t[i] >= 1 && t[i] <= n) ++first[t[i]];
    }
    for (int v = 1, sum = 0; v <= n + 1; ++v) {
      const int c = v <= n ? first[v] : 0;
      first[v] = sum;
      sum += c;
    }
    for (int i = 2; i <= n; ++i) {  // each start moves up to the next node's
      if (t[i] >= 1 && t[i] <= n) child[first[t[i]]++] = i;
    }
    for (int v = n + 1; v >= 1; --v) first[v] = first[v - 1];
    first[1] = 0;
    order.reserve(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < order.size(); ++k) {
      const int u = order[k];
      order.insert(order.end(), child.begin() + first[u], child.begin() + first[u + 1]);
      count.push_back(first[u + 1] - first[u]);
    }
  }
  const int reached = static_cast<int>(order.size());
  // Subtree sizes, children before parents; the children of index k start at
  // index kids, counted down from the end.
  std::vector<int> size(static_cast<std::size_t>(reached), 1);
  for (int k = reached - 1, kids = reached; k >= 0; --k) {
    kids -= count[k];
    for (int j = kids; j < kids + count[k]; ++j) size[k] += size[j];
  }
  tree.at.assign(static_cast<std::size_t>(reached) + 1, 0);
  tree.size.assign(static_cast<std::size_t>(reached) + 1, 0);
  tree.single.assign(static_cast<std::size_t>(reached) + 1, 0);
  // Positions, parents first: the heavy child (the largest subtree, the
  // lowest-numbered of equals) next, then the light ones in increasing
  // order, each after the subtrees before it. A child's size, once placed,
  // gives way to its position.
  std::vector<int>& at = size;
  const auto Place = [&](int j, int p) {
    tree.at[p] = order[j];
    tree.size[p] = size[j];
    tree.single[p] = Single(order[j]);
    at[j] = p;
  };
  Place(0, 1);
  for (int k = 0, kids = 1; k < reached; kids += count[k], ++k) {
    const int end = kids + count[k];
    int heavy = -1;
    for (int j = kids; j < end; ++j) {
      if (heavy < 0 || size[j] > size[heavy]) heavy = j;  // children come in increasing order
    }
    if (heavy < 0) continue;
    int next = at[k] + 1;
    const int big = size[heavy];
    Place(heavy, next);
    next += big;
    for (int j = kids; j < end; ++j) {
      if (j == heavy) continue;
      const int s = size[j];
      Place(j, next);
      next += s;
    }
  }
  // Light edges on the way down to any node: at most log2(n).
  tree.light = static_cast<int>(std::log2(n + 1.0)) + 1;
}

template <class Cell>
struct Capper {
  const ByPosition& tree;
  bool wide;
  std::unique_ptr<Cell[]> cells;  // taken whole, touched only as the stretches reach
  std::unique_ptr<Cell[]> spare;
  std::size_t sp = 0;
  void (*tick)(double, double);
  int merged = 0, told = 0;
  Answer answer = Answer();
  int answerAt = 0;  // the position of answer.top

  void Check(int p, const Cell* row) {
    if (tree.size[p] >= P) {
      const int c = static_cast<int>(row[P - 1]);
      const int u = tree.at[p];
      if (Offer(answer, c, u)) answerAt = p;
    }
    if (tick != nullptr && ++merged - told >= kTickNodes) {
      told = merged;
      tick(merged, static_cast<double>(tree.size[1]));
    }
  }

  // The capped rows of the heavy path from position top down; returns the
  // stretch, which holds top's row at its start and stays in use.
  Cell* Path(int top) {
    int u = top;
    while (tree.size[u] > 1) ++u;  // the heavy child is the next position
    const int d = u - top;
    Cell* base = cells.get() + sp;
    sp += static_cast<std::size_t>(d) + static_cast<std::size_t>(P);
    Cell* row = base + d;
    row[0] = static_cast<Cell>(tree.single[u]);
    int m = 1;
    Check(u, row);
    while (u != top) {
      --u;
      --row;
      const std::size_t mark = sp;
      m = Step(
          row, m, u, P, [&](int c) { return Path(c); }, [&](int) { sp = mark; }, spare.get(), tree,
          wide);
      Check(u, row);
    }
    return base;
  }
};

// The walk of the piece from position top: at each node its light children
// in increasing order (their positions' order), the heavy one last.
void WalkFrom(const ByPosition& layout, int top, Walk& w) {
  std::vector<int> todo{top}, lights;
  while (!todo.empty()) {
    const int p = todo.back();
    todo.pop_back();
    w.node.push_back(layout.at[p]);
    w.size.push_back(layout.size[p]);
    w.single.push_back(layout.single[p]);
    if (layout.size[p] == 1) continue;
    todo.push_back(p + 1);
    lights.clear();
    for (int c = layout.FirstLight(p); c != 0; c = layout.NextLight(p, c)) lights.push_back(c);
    todo.insert(todo.end(), lights.rbegin(), lights.rend());
  }
}

// Cells Capped takes.
std::int64_t CappedCells(const ByPosition& layout) { return n + (layout.light + 2LL) * P; }

}  // namespace

double CappedBytes(int cell) {
  // The layout while it is made (six integers a node), then the cells: a
  // light depth is at most log2(n).
  return 6.0 * 4 * (n + 2) + (n + (std::log2(n + 1.0) + 3) * P) * cell;
}

template <class Cell>
Answer Capped(void (*tick)(double, double), Walk* walk, bool wide) {
  ByPosition layout;
  Layout(layout);
  Answer answer;
  int top = 0;
  {
    Capper<Cell> c{layout,
                   wide,
                   std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(CappedCells(layout))]),
                   std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(P) + 1]),
                   0,
                   tick};
    c.Path(1);
    answer = c.answer;
    top = c.answerAt;
  }
  if (walk != nullptr) {
    *walk = Walk();
    if (answer.top != 0) WalkFrom(layout, top, *walk);
  }
  return answer;
}

template Answer Capped<std::uint16_t>(void (*)(double, double), Walk*, bool);
template Answer Capped<std::int32_t>(void (*)(double, double), Walk*, bool);

}  // namespace tulm
