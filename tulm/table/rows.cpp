#include "tulm/table/rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tulm/merge.h"
#include "tulm/table/fields.h"

namespace tulm {

namespace {

// Steps of the unit topped by u: its lowest node joins its heavy child's
// row and its light children's, then each node above it puts one cell in
// front.
double Steps(const Tree& tree, int u) {
  const int x = tree.low[u];
  double cost = tree.dep[x] - tree.dep[u] + 1;
  if (tree.heavy[x] == 0) return cost;
  double m = nr[tree.heavy[x]];
  if (Lift(x) != 0) cost += m;
  m += 1;
  for (int c = tree.kid[x]; c != 0; c = tree.nxt[c]) {
    if (c == tree.heavy[x]) continue;
    cost += m * nr[c] + m + nr[c];
    m += nr[c];
  }
  return cost;
}

// Walking each heavy path up, keeps its top and every unit whose steps since
// the last kept one pass tau, marking them in keep when given. Returns the
// cells kept, and the steps making again the rest would take in remake.
std::int64_t Mark(const std::vector<Unit>& units, double tau, double& remake,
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

std::vector<Unit> Units(const Tree& tree) {
  std::vector<Unit> units;
  for (int h : tree.order) {
    if (tree.head[h] != h) continue;
    int u = h;
    while (tree.heavy[u] != 0) u = tree.heavy[u];
    for (u = tree.unit[u];; u = tree.unit[t[u]]) {
      units.push_back(
          {u, u == h, Steps(tree, u), tree.dep[tree.low[u]] - tree.dep[u] + 1.0, 1.0 * nr[u]});
      if (u == h) break;
    }
  }
  return units;
}

Keeping Choose(const std::vector<Unit>& units, double budget) {
  Keeping k;
  k.keep.assign(static_cast<std::size_t>(n) + 1, 0);
  double most = 0;
  for (const Unit& u : units) most += u.steps;
  double remake = 0;
  double tau;
  if (Mark(units, 0, remake, nullptr) <= budget) {
    tau = 0;
  } else {
    double lo = 0, hi = most + 1;  // Mark(hi) keeps the tops alone
    if (Mark(units, hi, remake, nullptr) <= budget) {
      // The threshold to within a few percent: the budget is a rough figure.
      for (int i = 0; i < 40 && hi - lo > 0.03 * (1 + lo); ++i) {
        const double mid = lo > 0 ? std::sqrt(lo * hi) : hi / 1024;
        if (Mark(units, mid, remake, nullptr) <= budget) {
          hi = mid;
        } else {
          lo = mid;
        }
      }
    }
    tau = hi;
  }
  k.cells = Mark(units, tau, k.remake, &k.keep);
  return k;
}

template <class Cell>
Rows<Cell> Gather(const Tree& tree, const std::vector<char>& keep, bool wide) {
  Rows<Cell> rows;
  const bool all = keep.empty();
  rows.kept.assign(static_cast<std::size_t>(n) + 1, -1);
  std::int64_t cells = 0;
  for (int v : tree.order) {
    if (tree.unit[v] == v && (all || keep[v])) {
      rows.kept[v] = cells;
      cells += nr[v];
    }
  }
  rows.store.reset(new Cell[static_cast<std::size_t>(cells) + 1]);
  // Each unit's nearest kept unit at or below it on its heavy path, or the
  // path's bottom unit: where a row made again starts.
  rows.from.assign(static_cast<std::size_t>(n) + 1, 0);
  for (std::size_t k = tree.order.size(); k-- > 0;) {  // children before parents
    const int u = tree.order[k];
    if (tree.unit[u] != u) continue;
    const int below = tree.heavy[tree.low[u]] != 0 ? tree.unit[tree.heavy[tree.low[u]]] : 0;
    rows.from[u] = rows.kept[u] >= 0 || below == 0 ? u : rows.from[below];
  }
  std::vector<std::uint64_t>& extra = rows.extra;
  extra.assign(static_cast<std::size_t>(n) + 1, 0);
  const bool counted = n >= 1000;  // below, no cut reaches 1000
  std::vector<std::uint64_t> tail;
  Stream<Cell>(
      tree,
      [&](int u, const Cell* row) {
        const int r = tree.dep[tree.low[u]] - tree.dep[u] + 1;  // the nodes of the unit
        if (counted) {
          // Suffix sums: the row of the unit's node j starts at cell j.
          std::uint64_t e = Extra(row + r - 1, nr[u] - r + 1, wide);
          if (r > 1) {
            tail.resize(static_cast<std::size_t>(r));
            tail[static_cast<std::size_t>(r - 1)] = e;
            for (int j = r - 2; j >= 0; --j) {
              e += row[j] >= 1000 ? Extra(row + j, 1, wide) : 0;
              tail[static_cast<std::size_t>(j)] = e;
            }
          } else {
            extra[u] = e;
          }
        }
        int y = u;
        for (int j = 0; j < r; ++j, y = tree.heavy[y]) {
          if (counted && r > 1) extra[y] = tail[static_cast<std::size_t>(j)];
          if (nr[y] >= P) Offer(rows.answer, static_cast<int>(row[j + P - 1]), y);
        }
        if (rows.kept[u] >= 0) {
          std::memcpy(rows.store.get() + rows.kept[u], row, sizeof(Cell) * nr[u]);
        }
      },
      wide);
  return rows;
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

template Rows<std::uint16_t> Gather<std::uint16_t>(const Tree&, const std::vector<char>&, bool);
template Rows<std::int32_t> Gather<std::int32_t>(const Tree&, const std::vector<char>&, bool);
template const std::uint16_t* RowOf<std::uint16_t>(const Tree&, const Rows<std::uint16_t>&, int,
                                                   std::uint16_t*, std::uint16_t*, bool);
template const std::int32_t* RowOf<std::int32_t>(const Tree&, const Rows<std::int32_t>&, int,
                                                 std::int32_t*, std::int32_t*, bool);

}  // namespace tulm
