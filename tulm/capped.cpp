#include "capped.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "merge.h"
#include "tables.h"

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
  int light = 0;  // light edges on the way down to the deepest node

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
// Every step is a loop whose reads do not wait on each other (breadth first,
// not a depth-first walk), so a large tree's cache misses overlap. O(n) time
// and about 6 integers a node while it works, 3 after.
void Layout(ByPosition& tree) {
  std::vector<int> size(static_cast<std::size_t>(n) + 1, 0), at(static_cast<std::size_t>(n) + 1, 0);
  {
    // Children of each node in increasing order, counted into one list.
    std::vector<int> first(static_cast<std::size_t>(n) + 2, 0), child(static_cast<std::size_t>(n));
    for (int i = 2; i <= n; ++i) {
      if (t[i] >= 1 && t[i] <= n) ++first[t[i]];
    }
    for (int v = 1, sum = 0; v <= n + 1; ++v) {
      const int count = v <= n ? first[v] : 0;
      first[v] = sum;
      sum += count;
    }
    for (int i = 2; i <= n; ++i) {  // each start moves up to the next node's
      if (t[i] >= 1 && t[i] <= n) child[first[t[i]]++] = i;
    }
    for (int v = n + 1; v >= 1; --v) first[v] = first[v - 1];
    first[1] = 0;
    // The nodes node 1 reaches, parents first.
    std::vector<int> order{1};
    for (std::size_t k = 0; k < order.size(); ++k) {
      const int u = order[k];
      order.insert(order.end(), child.begin() + first[u], child.begin() + first[u + 1]);
    }
    // Sizes, and heavy children (the largest subtree, the lowest-numbered of equals).
    std::vector<int> heavy(static_cast<std::size_t>(n) + 1, 0);
    for (std::size_t k = order.size(); k-- > 1;) {
      const int u = order[k], p = t[u];
      size[u] += 1;
      size[p] += size[u];
      const int h = heavy[p];
      if (h == 0 || size[u] > size[h] || (size[u] == size[h] && u < h)) heavy[p] = u;
    }
    size[1] += 1;
    // Positions, parents first: the heavy child next, then the light ones in
    // increasing order, each after the subtrees before it.
    at[1] = 1;
    for (int u : order) {
      int next = at[u] + 1;
      if (heavy[u] != 0) {
        at[heavy[u]] = next;
        next += size[heavy[u]];
      }
      for (int k = first[u]; k < first[u + 1]; ++k) {
        const int ch = child[k];
        if (ch == heavy[u]) continue;
        at[ch] = next;
        next += size[ch];
      }
    }
  }
  const std::size_t reached = static_cast<std::size_t>(size[1]);
  tree.at.assign(reached + 1, 0);
  tree.size.assign(reached + 1, 0);
  tree.single.assign(reached + 1, 0);
  for (int u = 1; u <= n; ++u) {
    if (at[u] == 0) continue;  // not reached
    tree.at[at[u]] = u;
    tree.size[at[u]] = size[u];
    tree.single[at[u]] = Single(u);
  }
  // Light edges on the way down to any node: at most log2(n).
  tree.light = static_cast<int>(std::log2(n + 1.0)) + 1;
}

template <class Cell>
struct Capper {
  const ByPosition& tree;
  std::unique_ptr<Cell[]> cells;  // taken whole, touched only as the stretches reach
  std::unique_ptr<Cell[]> spare;
  std::size_t sp = 0;
  void (*tick)(double, double);
  int merged = 0, told = 0;

  void Check(int p, const Cell* row) {
    if (tree.size[p] >= P) {
      const int c = static_cast<int>(row[P - 1]);
      const int u = tree.at[p];
      if (c < best || (c == best && u < bestTop)) {
        best = c;
        bestTop = u;
      }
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
          row, m, u, P, [&](int c) { return Path(c); }, [&](int) { sp = mark; }, spare.get(),
          tree);
      Check(u, row);
    }
    return base;
  }
};

ByPosition layout;

}  // namespace

std::int64_t CappedCells() {
  if (layout.at.empty()) Layout(layout);
  return n + (layout.light + 2LL) * P;
}

double CappedBytes(int cell) {
  // The layout while it is made (six integers a node), then the cells: a
  // light depth is at most log2(n).
  return 6.0 * 4 * (n + 2) + (n + (std::log2(n + 1.0) + 3) * P) * cell;
}

template <class Cell>
void Capped(void (*tick)(double, double)) {
  best = kNone;
  bestTop = 0;
  Capper<Cell> c{layout, std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(CappedCells())]),
                 std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(P) + 1]), 0, tick};
  c.Path(1);
  std::vector<int>().swap(layout.at);
  std::vector<int>().swap(layout.size);
  std::vector<int>().swap(layout.single);
  layout.light = 0;
}

template void Capped<std::uint16_t>(void (*)(double, double));
template void Capped<std::int32_t>(void (*)(double, double));

}  // namespace tulm
