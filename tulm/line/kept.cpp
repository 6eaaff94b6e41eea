// ChooseKept: each heavy path climbed from its bottom as the merge climbs it,
// the cells its steps join since the last row kept added up (a light
// child's largest size; its leaves one each); the row below a step is kept
// when that step would take the sum past an eighth of the row's cells, or
// after kKeptSteps steps that join. A light child's row is kept whole, its
// path's top. Leaves keep nothing: their row is their single cut.
#include "tulm/line/kept.h"

#include <algorithm>

#include "tulm/line/window.h"
#include "tulm/tree/tables.h"

namespace tulm {

namespace {

constexpr int kKeptShare = 8;  // a band made again joins at most an eighth of its row's cells

// The sizes a row of sz nodes keeps (as the merge's windows).
int KeptLo(const Layout& lay, int sz) { return std::max(1, sz - (lay.reached - P)); }
int KeptHi(int sz) { return std::min(sz, P); }

// The cells the light children of p join: each child's largest size, P at
// most in all.
long long JoinedCells(const Layout& lay, int p) {
  long long cells = 0;
  for (int c = lay.FirstLight(p); c != 0; c = lay.NextLight(p, c)) {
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

// Each kept position, as keep(p), path by path (a path's top is position 1
// or follows a leaf).
template <class Each>
void ChooseAll(const Layout& lay, Each&& keep) {
  if (P <= 1) return;
  for (int p = 1; p <= lay.reached; ++p) {
    if (lay.size[static_cast<std::size_t>(p)] > 1 &&
        (p == 1 || lay.size[static_cast<std::size_t>(p - 1)] == 1)) {
      ChoosePath(lay, p, keep);
    }
  }
}

}  // namespace

double KeptBytes(const Layout& lay, int cell) {
  double cells = 0, rows = 0;
  ChooseAll(lay, [&](int p) {
    const int sz = lay.size[static_cast<std::size_t>(p)];
    cells += KeptHi(sz) - KeptLo(lay, sz) + 1 + 1.0 * kPad;
    ++rows;
  });
  return rows == 0 ? 0 : cell * cells + 16 * rows + 4.0 * (lay.reached + 1);
}

template <class Cell>
KeptRows<Cell> ChooseKept(const Layout& lay) {
  KeptRows<Cell> k;
  if (P <= 1) return k;
  constexpr std::size_t kRoom = kPad;  // cells around each row: a masked lane reads past it
  k.slot.assign(static_cast<std::size_t>(lay.reached) + 2, -1);
  std::size_t used = kRoom;
  ChooseAll(lay, [&](int p) {
    const int sz = lay.size[static_cast<std::size_t>(p)];
    k.slot[static_cast<std::size_t>(p)] = static_cast<int>(k.where.size());
    k.where.push_back(p);
    k.lo.push_back(KeptLo(lay, sz));
    k.hi.push_back(KeptHi(sz));
    k.offset.push_back(used - static_cast<std::size_t>(KeptLo(lay, sz)));
    used += static_cast<std::size_t>(KeptHi(sz) - KeptLo(lay, sz) + 1) + kRoom;
  });
  k.cells.reset(new Cell[used]);
  return k;
}

template KeptRows<std::uint16_t> ChooseKept<std::uint16_t>(const Layout&);
template KeptRows<std::uint32_t> ChooseKept<std::uint32_t>(const Layout&);

}  // namespace tulm
