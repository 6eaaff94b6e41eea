// ChooseKept: each heavy path climbed from its bottom as the merge climbs it,
// the cells its steps join since the last row kept added up (a light
// child's largest size; its leaves one each); the row below a step is kept
// when that step would take the sum past an eighth of the row's cells, or
// after kKeptSteps steps that join. A light child's row is kept whole, its
// path's top. Leaves keep nothing: their row is their single cut. The paths
// are chosen by blocks of positions on the team, each block's rows laid
// after the blocks before.
// Needs: the layout, 1 <= P <= reached. Time: O(reached), on the team.
// Memory: as kept.h says. Threads: the team, a block of positions at a time.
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

// The cells of the row kept at p.
std::size_t RowCells(const Layout& lay, int p) {
  const int sz = lay.size[static_cast<std::size_t>(p)];
  return static_cast<std::size_t>(KeptHi(sz) - KeptLo(lay, sz) + 1);
}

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
    if (p == top && p + 1 == bottom) break;  // nothing above to keep for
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
  k.chosen.resize(static_cast<std::size_t>(blocks));
  std::vector<std::size_t> cells(static_cast<std::size_t>(blocks), 0);
  const int threads = blocks > 1 ? common::TeamSize(team) : 1;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (int b = 0; b < blocks; ++b) {
    const std::size_t B = static_cast<std::size_t>(b);
    const int from = 1 + b * kBlockPositions;
    k.chosen[B] = ChooseBlock(lay, from, std::min(lay.reached + 1, from + kBlockPositions));
    for (int p : k.chosen[B]) cells[B] += RowCells(lay, p);
  }
  for (std::size_t b = 0; b < k.chosen.size(); ++b) {
    k.rows += k.chosen[b].size();
    k.used += cells[b];
  }
  return k;
}

template <class Cell>
void HoldKept(const Layout& lay, common::Team& team, KeptRows<Cell>& k) {
  if (k.rows == 0) return;
  k.slot.assign(static_cast<std::size_t>(lay.reached) + 2, -1);
  k.where.resize(k.rows);
  k.lo.resize(k.rows);
  k.hi.resize(k.rows);
  k.offset.resize(k.rows);
  // Each block's rows after the blocks before.
  const std::size_t blocks = k.chosen.size();
  std::vector<std::size_t> rows(blocks + 1, 0), cells(blocks + 1, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    rows[b + 1] = rows[b] + k.chosen[b].size();
    cells[b + 1] = cells[b];
    for (int p : k.chosen[b]) cells[b + 1] += RowCells(lay, p);
  }
  const int threads = blocks > 1 ? common::TeamSize(team) : 1;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::size_t b = 0; b < blocks; ++b) {
    std::size_t i = rows[b], used = cells[b];
    for (int p : k.chosen[b]) {
      const int sz = lay.size[static_cast<std::size_t>(p)];
      k.slot[static_cast<std::size_t>(p)] = static_cast<int>(i);
      k.where[i] = p;
      k.lo[i] = KeptLo(lay, sz);
      k.hi[i] = KeptHi(sz);
      k.offset[i] = used - static_cast<std::size_t>(KeptLo(lay, sz));
      used += RowCells(lay, p);
      ++i;
    }
  }
  std::vector<std::vector<int>>().swap(k.chosen);
  k.cells.reset(new Cell[k.used + 1]);
}

template KeptRows<std::uint16_t> ChooseKept<std::uint16_t>(const Layout&, common::Team&);
template KeptRows<std::uint32_t> ChooseKept<std::uint32_t>(const Layout&, common::Team&);
template void HoldKept<std::uint16_t>(const Layout&, common::Team&, KeptRows<std::uint16_t>&);
template void HoldKept<std::uint32_t>(const Layout&, common::Team&, KeptRows<std::uint32_t>&);

}  // namespace tulm
