// ChooseKept: each heavy path climbed from its bottom as the merge climbs it,
// the cells its steps join since the last row kept added up (a light
// child's largest size; its leaves one each); the row below a step is kept
// when that step would take the sum past an eighth of the row's cells, or
// after kKeptSteps steps that join. A light child's row is kept whole, its
// path's top. Leaves keep nothing: their row is their single cut. The paths
// are chosen by blocks of positions on the team, each block's rows laid
// after the blocks before.
#include "tulm/line/kept.h"

#include <omp.h>

#include <algorithm>

#include "tulm/tree/tables.h"

namespace tulm {

namespace {

constexpr int kKeptShare = 8;       // a band made again joins at most an eighth of its row's cells
constexpr int kBlockPositions = 1 << 14;  // positions a thread chooses for at a time

// The sizes a row of sz nodes keeps (as the merge's windows).
int KeptLo(const Layout& lay, int sz) { return std::max(1, sz - (lay.reached - P)); }
int KeptHi(int sz) { return std::min(sz, P); }

// The cells the light children of p join: each child's largest size, P at
// most in all.
long long JoinedCells(const Layout& lay, int p) {
  long long cells = 0;
  for (int c = lay.FirstLight(p); c != 0 && cells < P; c = lay.NextLight(p, c)) {
    cells += std::min(lay.size[static_cast<std::size_t>(c)], P);
  }
  return std::min<long long>(cells, P);
}

// Each kept position of the heavy path from top, as keep(p).
template <class Each>
void ChoosePath(const Layout& lay, int top, Each&& keep) {
  int bottom = top;
  while (lay.size[static_cast<std::size_t>(bottom)] > 1) ++bottom;
  long long joined = 0;
  int steps = 0;
  for (int p = bottom - 1; p >= top; --p) {
    const long long more = JoinedCells(lay, p);
    const int sz = lay.size[static_cast<std::size_t>(p + 1)];
    const long long cells = KeptHi(sz) - KeptLo(lay, sz) + 1;
    if (p + 1 != bottom && more > 0 && (joined > 0 || steps > 0) &&
        (kKeptShare * (joined + more) > cells || steps >= kKeptSteps)) {
      keep(p + 1);
      joined = 0;
      steps = 0;
    }
    joined += more;
    steps += more > 0 ? 1 : 0;
  }
  if (top != 1) keep(top);
}

// The kept positions of the paths whose tops lie in from..to - 1 (a path's
// top is position 1 or follows a leaf), in increasing order.
std::vector<int> ChooseBlock(const Layout& lay, int from, int to) {
  std::vector<int> kept;
  for (int p = from; p < to; ++p) {
    if (lay.size[static_cast<std::size_t>(p)] > 1 &&
        (p == 1 || lay.size[static_cast<std::size_t>(p - 1)] == 1)) {
      ChoosePath(lay, p, [&](int q) { kept.push_back(q); });
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace

template <class Cell>
KeptRows<Cell> ChooseKept(const Layout& lay, common::Team& team) {
  KeptRows<Cell> k;
  if (P <= 1) return k;
  const int blocks = lay.reached / kBlockPositions + 1;
  std::vector<std::vector<int>> chosen(static_cast<std::size_t>(blocks));
  std::vector<std::size_t> rows(static_cast<std::size_t>(blocks) + 1, 0);  // before each block
  std::vector<std::size_t> cells(static_cast<std::size_t>(blocks) + 1, 0);
  const auto Cells = [&](int p) {
    const int sz = lay.size[static_cast<std::size_t>(p)];
    return static_cast<std::size_t>(KeptHi(sz) - KeptLo(lay, sz) + 1);
  };
  k.slot.assign(static_cast<std::size_t>(lay.reached) + 2, -1);
  const int threads = blocks > 1 ? common::TeamSize(team) : 1;
#pragma omp parallel num_threads(threads)
  {
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < blocks; ++b) {
      const std::size_t B = static_cast<std::size_t>(b);
      const int from = 1 + b * kBlockPositions;
      chosen[B] = ChooseBlock(lay, from, std::min(lay.reached + 1, from + kBlockPositions));
      rows[B + 1] = chosen[B].size();
      for (int p : chosen[B]) cells[B + 1] += Cells(p);
    }
#pragma omp single
    {
      for (std::size_t b = 0; b < chosen.size(); ++b) {
        rows[b + 1] += rows[b];
        cells[b + 1] += cells[b];
      }
      k.where.resize(rows.back());
      k.lo.resize(rows.back());
      k.hi.resize(rows.back());
      k.offset.resize(rows.back());
      k.used = cells.back();
    }
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < blocks; ++b) {
      const std::size_t B = static_cast<std::size_t>(b);
      std::size_t i = rows[B], used = cells[B];
      for (int p : chosen[B]) {
        const int sz = lay.size[static_cast<std::size_t>(p)];
        k.slot[static_cast<std::size_t>(p)] = static_cast<int>(i);
        k.where[i] = p;
        k.lo[i] = KeptLo(lay, sz);
        k.hi[i] = KeptHi(sz);
        k.offset[i] = used - static_cast<std::size_t>(KeptLo(lay, sz));
        used += Cells(p);
        ++i;
      }
    }
  }
  return k;
}

template <class Cell>
void HoldKept(KeptRows<Cell>& k) {
  k.cells.reset(new Cell[k.used + 1]);
}

template KeptRows<std::uint16_t> ChooseKept<std::uint16_t>(const Layout&, common::Team&);
template KeptRows<std::uint32_t> ChooseKept<std::uint32_t>(const Layout&, common::Team&);
template void HoldKept<std::uint16_t>(KeptRows<std::uint16_t>&);
template void HoldKept<std::uint32_t>(KeptRows<std::uint32_t>&);

}  // namespace tulm
