#include "rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "fields.h"
#include "merge.h"
#include "tables.h"

namespace tulm {

std::vector<std::uint64_t> extra;

namespace {

std::vector<std::int64_t> kept;  // for a unit top: where its row is kept, else -1
std::vector<int> from;           // for a unit top: the unit a row made again starts from
std::vector<char> keep;          // for a unit top: Choose asked to keep it
std::int64_t cellsKept = 0;
double replay = 0;  // what making again the rows not kept costs
template <class Cell>
std::unique_ptr<Cell[]> store;

// The units, heavy path by heavy path, each path bottom up: the unit's top,
// its steps, its nodes and its cells; a path's top unit ends it.
struct Unit {
  int top;
  bool last;  // the top unit of its path
  double steps, nodes, cells;
};
std::vector<Unit> units;

// Steps of the unit topped by u: its lowest node joins its heavy child's
// row and its light children's, then each node above it puts one cell in
// front.
double Steps(int u) {
  const int x = low[u];
  double cost = dep[x] - dep[u] + 1;
  if (heavy[x] == 0) return cost;
  double m = nr[heavy[x]];
  if (Lift(x) != 0) cost += m;
  m += 1;
  for (int c = kid[x]; c != 0; c = nxt[c]) {
    if (c == heavy[x]) continue;
    cost += m * nr[c] + m + nr[c];
    m += nr[c];
  }
  return cost;
}

void ListUnits() {
  units.clear();
  for (int h : order) {
    if (head[h] != h) continue;
    int u = h;
    while (heavy[u] != 0) u = heavy[u];
    for (u = unit[u];; u = unit[t[u]]) {
      units.push_back({u, u == h, Steps(u), dep[low[u]] - dep[u] + 1.0, 1.0 * nr[u]});
      if (u == h) break;
    }
  }
}

// Walking each heavy path up, keeps its top and every unit whose steps since
// the last kept one pass tau. Returns the cells kept, and the steps making
// again the rest would take in cost.
std::int64_t Mark(double tau, double& cost, bool set) {
  double cells = 0, acc = 0;
  cost = 0;
  for (const Unit& u : units) {
    acc += u.steps;
    const bool k = u.last || acc > tau;
    if (k) {
      cells += u.cells;
      acc = 0;
    } else {
      // Each node of the unit: the steps, and the copy of the row they start from.
      cost += u.nodes * (acc + u.cells);
    }
    if (set) keep[u.top] = k;
  }
  return static_cast<std::int64_t>(cells);
}

}  // namespace

std::int64_t Choose(double budget) {
  keep.assign(n + 1, 0);
  if (units.empty()) ListUnits();
  double most = 0;
  for (const Unit& u : units) most += u.steps;
  double cost = 0;
  if (Mark(0, cost, false) <= budget) return Mark(0, replay, true);
  double lo = 0, hi = most + 1;  // Mark(hi) keeps the tops alone
  if (Mark(hi, cost, false) > budget) return Mark(hi, replay, true);
  // The threshold to within a few percent: the budget is a rough figure.
  for (int i = 0; i < 40 && hi - lo > 0.03 * (1 + lo); ++i) {
    const double mid = lo > 0 ? std::sqrt(lo * hi) : hi / 1024;
    if (Mark(mid, cost, false) <= budget) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return Mark(hi, replay, true);
}

double Cost() { return replay; }

void KeepNothing() {
  keep.assign(n + 1, 0);
  replay = 0;
}

template <class Cell>
void Gather() {
  std::vector<Unit>().swap(units);  // Choose is done
  const bool all = keep.empty();
  kept.assign(n + 1, -1);
  cellsKept = 0;
  for (int v : order) {
    if (unit[v] == v && (all || keep[v])) {
      kept[v] = cellsKept;
      cellsKept += nr[v];
    }
  }
  store<Cell>.reset(new Cell[static_cast<std::size_t>(cellsKept) + 1]);
  // Each unit's nearest kept unit at or below it on its heavy path, or the
  // path's bottom unit: where a row made again starts.
  from.assign(n + 1, 0);
  for (std::size_t k = order.size(); k-- > 0;) {  // children before parents
    const int u = order[k];
    if (unit[u] != u) continue;
    const int below = heavy[low[u]] != 0 ? unit[heavy[low[u]]] : 0;
    from[u] = kept[u] >= 0 || below == 0 ? u : from[below];
  }
  extra.assign(n + 1, 0);
  best = kNone;
  bestTop = 0;
  const bool counted = n >= 1000;  // below, no cut reaches 1000
  std::vector<std::uint64_t> tail;
  Stream<Cell>([&](int u, const Cell* row) {
    const int r = dep[low[u]] - dep[u] + 1;  // the nodes of the unit
    if (counted) {
      // Suffix sums: the row of the unit's node j starts at cell j.
      std::uint64_t e = Extra(row + r - 1, nr[u] - r + 1);
      if (r > 1) {
        tail.resize(static_cast<std::size_t>(r));
        tail[static_cast<std::size_t>(r - 1)] = e;
        for (int j = r - 2; j >= 0; --j) {
          e += row[j] >= 1000 ? Extra(row + j, 1) : 0;
          tail[static_cast<std::size_t>(j)] = e;
        }
      } else {
        extra[u] = e;
      }
    }
    int y = u;
    for (int j = 0; j < r; ++j, y = heavy[y]) {
      if (counted && r > 1) extra[y] = tail[static_cast<std::size_t>(j)];
      if (nr[y] >= P) Offer(static_cast<int>(row[j + P - 1]), y);
    }
    if (kept[u] >= 0) std::memcpy(store<Cell>.get() + kept[u], row, sizeof(Cell) * nr[u]);
  });
}

bool Kept(int v) { return kept[unit[v]] >= 0; }

template <class Cell>
const Cell* Row(int v, Cell* work, Cell* spare) {
  const int u = unit[v];
  const int j = dep[v] - dep[u];
  if (kept[u] >= 0) return store<Cell>.get() + kept[u] + j;
  // Down the path to the nearest kept row, or to its bottom.
  const int h = head[u];
  const int start = from[u];
  Cell* row = work + (dep[start] - dep[h]);
  int m;
  int x;  // the last node whose row is in place
  if (kept[start] >= 0) {
    std::memcpy(row, store<Cell>.get() + kept[start], sizeof(Cell) * nr[start]);
    m = nr[start];
    x = start;
  } else {
    // The bottom unit: the path's leaf, and the nodes above it that put one cell in front.
    x = low[start];
    row = work + (dep[x] - dep[h]);
    row[0] = static_cast<Cell>(Single(x));
    m = 1;
    while (x != start) {
      x = t[x];
      *--row = static_cast<Cell>(Single(x));
      ++m;
    }
  }
  while (x != u) {
    // The next unit up: its lowest node's step, then the rest of its nodes.
    const int top = unit[t[x]];
    int y = t[x];
    --row;
    m = Step(
        row, m, y, n + 1, [&](int c) { return store<Cell>.get() + kept[c]; }, [](int) {}, spare);
    while (y != top) {
      y = t[y];
      *--row = static_cast<Cell>(Single(y));
      ++m;
    }
    x = top;
  }
  return row + j;
}

void Forget() {
  store<std::uint16_t>.reset();
  store<std::int32_t>.reset();
  std::vector<std::int64_t>().swap(kept);
  std::vector<int>().swap(from);
  std::vector<char>().swap(keep);
  std::vector<Unit>().swap(units);
  std::vector<std::uint64_t>().swap(extra);
  replay = 0;
}

template void Gather<std::uint16_t>();
template void Gather<std::int32_t>();
template const std::uint16_t* Row<std::uint16_t>(int, std::uint16_t*, std::uint16_t*);
template const std::int32_t* Row<std::int32_t>(int, std::int32_t*, std::int32_t*);

}  // namespace tulm
