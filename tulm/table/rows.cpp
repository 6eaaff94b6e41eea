// The units weighed and chosen (Measure, Weigh, Choose) and a row made again
// from the nearest kept one (RowOf); the merge itself is gather.cpp's.
// Needs: as rows.h says. Time: as rows.h says. Memory: as rows.h says.
// Threads: as rows.h says.
#include "tulm/table/rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tulm/table/fields.h"
#include "tulm/table/merge.h"

namespace tulm {

namespace {

// Walking each heavy path up, keeps its top and every unit whose steps since
// the last kept one pass tau, marking them in keep when given. Returns the
// cells kept, and the steps making again the rest would take in remake.
std::int64_t MarkKept(const std::vector<Unit>& units, double tau, double& remake,
                  std::vector<char>* keep) {
  double cells = 0, acc = 0;
  remake = 0;
  for (const Unit& u : units) {
    acc += u.steps;
    const bool k = u.last || acc > tau;
    if (k) {
      cells += u.cells;
      acc = 0;
    } else {
      // Each node of the unit: the steps, and the copy of the row they start from.
      remake += u.nodes * (acc + u.cells);
    }
    if (keep != nullptr) (*keep)[static_cast<std::size_t>(u.top)] = k;
  }
  return static_cast<std::int64_t>(cells);
}

}  // namespace

Scale Measure(const Tree& tree) {
  Scale sc;
  sc.units.reserve(tree.order.size());
  for (int h : tree.order) {
    if (tree.head[h] != h) continue;
    const std::size_t first = sc.units.size();  // the path's units, top down, then turned
    int top = h, nodes = 0;
    for (int x = h; x != 0; x = tree.heavy[x]) {
      if (tree.unit[x] == x) {
        top = x;
        nodes = 0;
        if (n >= 1000) sc.merge += nr[x];  // its wide fields counted
      }
      ++nodes;
      sc.cells += nr[x];
      const int hx = tree.heavy[x];
      if (hx != 0 && tree.unit[hx] != hx) continue;  // x is Free: its unit goes on below
      // x is its unit's lowest node: its steps join its heavy child's row
      // and its light children's, then each node above it puts one cell in
      // front. The merge does the same, leaves of single cut 1 at once.
      double steps = nodes, m = hx != 0 ? nr[hx] : 0;
      if (hx != 0) {
        if (Lift(x) != 0) steps += m;
        sc.merge += m;
        m += 1;
        int leaves = 0;
        for (int c = tree.kid[x]; c != 0; c = tree.nxt[c]) {
          if (c == hx) continue;
          steps += m * nr[c] + m + nr[c];
          if (nr[c] == 1 && Single(c) == 1) {
            ++leaves;
          } else {
            sc.merge += m * nr[c];
          }
          m += nr[c];
        }
        if (leaves > 1) sc.merge += m * std::min(leaves, 16) / 8.0;
      }
      sc.units.push_back({top, top == h, steps, static_cast<double>(nodes), 1.0 * nr[top]});
    }
    std::reverse(sc.units.begin() + static_cast<std::ptrdiff_t>(first), sc.units.end());
  }
  sc.weights = Weigh(sc.units);
  return sc;
}

double MergeCells(const Tree& tree) { return Measure(tree).merge; }

std::vector<Unit> Units(const Tree& tree) { return Measure(tree).units; }

Weights Weigh(const std::vector<Unit>& units) {
  Weights w;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Unit& u = units[i];
    w.most += u.steps;
    if (u.last && (i == 0 || units[i - 1].last)) {
      w.alone += u.cells;
      continue;
    }
    w.steps.push_back(static_cast<float>(u.steps));
    w.nodes.push_back(static_cast<float>(u.nodes));
    w.cells.push_back(static_cast<float>(u.cells));
    w.last.push_back(u.last);
  }
  return w;
}

namespace {

// MarkKept without the marks, over the weights: the cells kept (about), and the
// steps of making the rest again into remake.
double Weighed(const Weights& w, double tau, double& remake) {
  double cells = w.alone, acc = 0;
  remake = 0;
  const std::size_t count = w.steps.size();
  for (std::size_t i = 0; i < count; ++i) {
    acc += w.steps[i];
    const bool k = w.last[i] != 0 || acc > tau;
    cells += k ? w.cells[i] : 0;
    remake += k ? 0 : w.nodes[i] * (acc + w.cells[i]);
    acc = k ? 0 : acc;
  }
  return cells;
}

}  // namespace

Keeping Choose(const std::vector<Unit>& units, const Weights& weights, double budget,
               double least) {
  Keeping k;
  k.keep.assign(static_cast<std::size_t>(n) + 1, 0);
  double remake = 0;
  double tau = least;
  if (Weighed(weights, least, remake) > budget) {
    double lo = least, hi = weights.most + 1;  // hi keeps the tops alone
    if (Weighed(weights, hi, remake) <= budget) {
      // The threshold to within a few percent: the budget is a rough figure.
      for (int i = 0; i < 40 && hi - lo > 0.03 * (1 + lo); ++i) {
        const double mid = lo > 0 ? std::sqrt(lo * hi) : hi / 1024;
        if (Weighed(weights, mid, remake) <= budget) {
          hi = mid;
        } else {
          lo = mid;
        }
      }
    }
    tau = hi;
  }
  k.cells = MarkKept(units, tau, k.remake, &k.keep);
  k.tau = tau;
  return k;
}

template <class Cell>
const Cell* RowOf(const Tree& tree, const Rows<Cell>& rows, int v, Cell* work, Cell* spare,
                  bool wide) {
  const int u = tree.unit[v];
  const int j = tree.dep[v] - tree.dep[u];
  const Cell* store = rows.store.get();
  if (rows.kept[u] >= 0) return store + rows.kept[u] + j;
  // Down the path to the nearest kept row, or to its bottom.
  const int h = tree.head[u];
  const int start = rows.from[u];
  Cell* row = work + (tree.dep[start] - tree.dep[h]);
  int m;
  int x;  // the last node whose row is in place
  if (rows.kept[start] >= 0) {
    std::memcpy(row, store + rows.kept[start], sizeof(Cell) * nr[start]);
    m = nr[start];
    x = start;
  } else {
    // The bottom unit: the path's leaf, and the nodes above it that put one cell in front.
    x = tree.low[start];
    row = work + (tree.dep[x] - tree.dep[h]);
    row[0] = static_cast<Cell>(Single(x));
    m = 1;
    while (x != start) {
      x = t[x];
      *--row = static_cast<Cell>(Single(x));
      ++m;
    }
  }
  const ByNode view{tree};
  while (x != u) {
    // The next unit up: its lowest node's step, then the rest of its nodes.
    const int top = tree.unit[t[x]];
    int y = t[x];
    --row;
    m = Step(
        row, m, y, n + 1, [&](int c) { return store + rows.kept[c]; }, [](int) {}, spare, view,
        wide);
    while (y != top) {
      y = t[y];
      *--row = static_cast<Cell>(Single(y));
      ++m;
    }
    x = top;
  }
  return row + j;
}

template const std::uint16_t* RowOf<std::uint16_t>(const Tree&, const Rows<std::uint16_t>&, int,
                                                   std::uint16_t*, std::uint16_t*, bool);
template const std::uint32_t* RowOf<std::uint32_t>(const Tree&, const Rows<std::uint32_t>&, int,
                                                   std::uint32_t*, std::uint32_t*, bool);

}  // namespace tulm
