#include "capped.h"

#include <algorithm>
#include <vector>

#include "merge.h"
#include "tables.h"

namespace tulm {

namespace {

constexpr int kTickNodes = 1 << 16;  // nodes merged between two ticks

// Light edges on the way down to the deepest node.
int LightDepth() {
  std::vector<int> light(static_cast<std::size_t>(n) + 1, 0);
  int most = 0;
  for (int v : order) {
    if (v == 1) continue;
    light[v] = light[t[v]] + (heavy[t[v]] != v);
    most = std::max(most, light[v]);
  }
  return most;
}

template <class Cell>
struct Capper {
  std::vector<Cell> cells;
  std::vector<Cell> spare;
  std::size_t sp = 0;
  void (*tick)(double, double);
  int merged = 0, told = 0;

  void Check(int u, const Cell* row) {
    if (nr[u] >= P) {
      const int c = static_cast<int>(row[P - 1]);
      if (c < best || (c == best && u < bestTop)) {
        best = c;
        bestTop = u;
      }
    }
    if (tick != nullptr && ++merged - told >= kTickNodes) {
      told = merged;
      tick(merged, n);
    }
  }

  // The capped rows of the heavy path from top down; returns the stretch,
  // which holds top's row at its start and stays in use.
  Cell* Path(int top) {
    int u = top, d = 0;
    while (heavy[u] != 0) {
      u = heavy[u];
      ++d;
    }
    Cell* base = cells.data() + sp;
    sp += static_cast<std::size_t>(d) + static_cast<std::size_t>(P);
    Cell* row = base + d;
    row[0] = static_cast<Cell>(Single(u));
    int m = 1;
    Check(u, row);
    while (u != top) {
      u = t[u];
      --row;
      const std::size_t mark = sp;
      m = Step(
          row, m, u, P, [&](int c) { return Path(c); }, [&](int) { sp = mark; }, spare.data());
      Check(u, row);
    }
    return base;
  }
};

}  // namespace

std::int64_t CappedCells() { return n + (LightDepth() + 2LL) * P; }

template <class Cell>
void Capped(void (*tick)(double, double)) {
  best = kNone;
  bestTop = 0;
  Capper<Cell> c{std::vector<Cell>(static_cast<std::size_t>(CappedCells())),
                 std::vector<Cell>(static_cast<std::size_t>(P) + 1), 0, tick};
  c.Path(1);
}

template void Capped<std::uint16_t>(void (*)(double, double));
template void Capped<std::int32_t>(void (*)(double, double));

}  // namespace tulm
