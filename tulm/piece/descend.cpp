// PieceFromKept, as descend.h tells. A node's step is a chain of layers:
// layer 0 its heavy child's row lifted (size 1 its single cut), layer i its
// i-th light child (in the walk's order; a run of sibling leaves of one
// single cut is one layer) joined to layer i - 1. Each layer is made in the
// band of sizes the top's sizes wanted can reach down to (wanted less the
// largest sizes of the layers above). Back from wanted: the sizes of layer
// i - 1 that some way to wanted joins from. Forward: the sizes of each
// child that a way from what is fixed so far takes, the child walked (or the
// leaves taken), then the sizes of layer i that way reaches with the child's
// size as it came out.
// Needs: as descend.h says. Time: as descend.h says. Memory: the bands,
// checked by KeepForPiece. Threads: the walk one; the piece put in order on
// the team.
#include "tulm/piece/descend.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "common/cpu.h"
#include "common/room.h"
#include "common/tasks.h"
#include "tulm/line/window.h"
#include "tulm/piece/piece.h"
#include "tulm/tree/tables.h"

namespace tulm {

namespace {

constexpr int kDownSize = 256;              // pieces of at most this many nodes: the sweep is cheap
constexpr double kDownEach = 150;           // kept rows of at most this many bytes a node
constexpr long long kSharedJoin = 1 << 22;  // a join of this many cell pairs is shared by the team
constexpr int kSharedNodes = 1 << 16;       // a piece of this many nodes is put in order by the team
constexpr int kMarkBlock = 1 << 14;         // positions a thread marks at a time

// Sizes as runs lo..hi, increasing and apart.
using Spans = std::vector<std::pair<int, int>>;

// A row of the sizes in parts (lo..hi about them) at v[s + off], with kPad
// cells of room around it; the cells between the parts mean nothing.
template <class Cell>
struct Band {
  int lo = 1, hi = 0;
  std::ptrdiff_t off = 0;
  std::vector<Cell> v;
  Spans parts;
};

template <class Cell>
void FitBand(Band<Cell>& b, const Spans& parts) {
  b.parts = parts;
  b.lo = parts.empty() ? 1 : parts.front().first;
  b.hi = parts.empty() ? 0 : parts.back().second;
  b.off = kPad - b.lo;
  const std::size_t need = static_cast<std::size_t>(std::max(0, b.hi - b.lo + 1)) + 2 * kPad;
  if (b.v.size() < need) b.v.resize(need);
}

// The runs a..b of want moved to max(lo, a - down - shift)..min(hi, b -
// shift), those left joined where they meet.
inline void WidenSpans(const Spans& want, long long down, int shift, int lo, int hi, Spans& out) {
  out.clear();
  for (const auto& [a, b] : want) {
    const int x = static_cast<int>(std::max<long long>(lo, a - down - shift));
    const int y = std::min(hi, b - shift);
    if (x > y) continue;
    if (!out.empty() && x <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, y);
    } else {
      out.emplace_back(x, y);
    }
  }
}

// Whether every run of want lies in one of have.
inline bool Covers(const Spans& have, const Spans& want) {
  std::size_t i = 0;
  for (const auto& [lo, hi] : want) {
    while (i < have.size() && have[i].second < hi) ++i;
    if (i == have.size() || have[i].first > lo) return false;
  }
  return true;
}

// A row read where it lies: size s at data[s + off], for s in lo..hi.
template <class Cell>
struct RowRef {
  const Cell* data = nullptr;
  std::ptrdiff_t off = 0;
  int lo = 1, hi = 0;
};

template <class Cell>
RowRef<Cell> RefOf(const Band<Cell>& b) {
  return RowRef<Cell>{b.v.data(), b.off, b.lo, b.hi};
}

template <class Cell>
Cell CellAt(const RowRef<Cell>& r, int s) {
  return r.data[s + r.off];
}

// A light child of a step, or a run of sibling leaves of one single cut:
// taking x of its nodes adds cost(x) (the row's cut less 2, or x leaves'
// single cuts less 2 each) for x in kLo..kHi, or none (x = 0).
template <class Cell>
struct Layer {
  int c = 0;       // its position (a run: its first leaf)
  int leaves = 0;  // a run's leaves, 0 for a row
  int w = 0;       // a run's leaf's single cut less 2
  int kLo = 1, kHi = 1;
  RowRef<Cell> row{};  // a row's kept cells
};

template <class Cell>
int CostOf(const Layer<Cell>& l, int x) {
  return l.leaves > 0 ? x * l.w : static_cast<int>(CellAt(l.row, x));
}

// The rows made again on a heavy path since the kept row below, the nearest
// last (positions decreasing), and cells of rows given back.
template <class Cell>
struct PathMade {
  std::vector<std::pair<int, Band<Cell>>> rows;
};

// Room a level of light children deep: its layers, their bands, the sizes
// marked in each band and the sizes of a child a way can take.
template <class Cell>
struct Level {
  std::vector<Layer<Cell>> layers;
  std::vector<Band<Cell>> bands;
  std::vector<std::vector<char>> marks;
  std::vector<std::vector<int>> lists;
  std::vector<int> can, next;  // a child's sizes a way takes; the sizes a layer reaches
  std::vector<Spans> parts;
  PathMade<Cell> made;
};

// The walk: what it reads, the piece as it grows, and room a level of light
// children deep.
template <class Cell>
struct Descent {
  const Layout& lay;
  const KeptRows<Cell>& kept;
  int leaveOut = 0;
  int threads = 1;        // the team a long join is shared by, in the walk's region
  common::Tasks tasks{};  // a long join's slices
  std::vector<std::pair<int, int>> taken{};  // the piece's positions, runs from..to
  int count = 0;                             // of them
  std::vector<Level<Cell>> levels{};                // by light children below the top
  std::vector<Band<Cell>> again{};                  // a replayed step's layers
  std::vector<Layer<Cell>> againLayers{};
  std::vector<Spans> againParts{};
  std::vector<Band<Cell>> spare{};
  std::vector<std::pair<long long, int>> queue{};   // a run's sliding least
  Band<Cell> lone{};                                // a leaf's row
};

template <class Cell>
int SizeOf(const Descent<Cell>& d, int p) {
  return d.lay.size[static_cast<std::size_t>(p)];
}
// Positions from..to onto the piece.
template <class Cell>
void TakePositions(Descent<Cell>& d, int from, int to) {
  if (!d.taken.empty() && d.taken.back().second + 1 == from) {
    d.taken.back().second = to;
  } else {
    d.taken.emplace_back(from, to);
  }
  d.count += to - from + 1;
}

template <class Cell>
int LoOf(const Descent<Cell>& d, int sz) {
  return std::max(1, sz - d.leaveOut);
}
template <class Cell>
int HiOf(int sz) {
  return std::min(sz, P);
}

// The layers of p's light children, in the walk's order: a run of sibling
// leaves of one single cut passed in one scan.
template <class Cell>
void LayersOf(const Descent<Cell>& d, int p, std::vector<Layer<Cell>>& out) {
  out.clear();
  const Layout& lay = d.lay;
  const int end = p + SizeOf(d, p);
  for (int c = lay.FirstLight(p); c != 0; c = lay.NextLight(p, c)) {
    Layer<Cell> l;
    l.c = c;
    if (SizeOf(d, c) == 1) {
      const int single = lay.single[static_cast<std::size_t>(c)];
      int e = c + 1;
      while (e < end && lay.size[static_cast<std::size_t>(e)] == 1 &&
             lay.single[static_cast<std::size_t>(e)] == single) {
        ++e;
      }
      l.leaves = e - c;
      l.w = single - 2;
      l.kLo = 0;
      l.kHi = std::min(l.leaves, P);
      c = e - 1;  // the run's last leaf: the next light child follows it
    } else {
      const std::size_t k = static_cast<std::size_t>(d.kept.slot[static_cast<std::size_t>(c)]);
      l.kLo = d.kept.lo[k];
      l.kHi = d.kept.hi[k];
      l.row = RowRef<Cell>{d.kept.cells.get(), static_cast<std::ptrdiff_t>(d.kept.offset[k]),
                           l.kLo, l.kHi};
    }
    out.push_back(l);
  }
}

// The sizes in parts of the row of heavy child lifted into out: size 1 is {p}.
template <class Cell>
void Lifted(const Descent<Cell>& d, int p, const RowRef<Cell>& heavy, const Spans& parts,
            Band<Cell>& out) {
  FitBand(out, parts);
  const Cell lift = static_cast<Cell>(d.lay.single[static_cast<std::size_t>(p)] - 2);
  const Cell single = static_cast<Cell>(d.lay.single[static_cast<std::size_t>(p)]);
  for (const auto& [lo, hi] : parts) {
    int s = lo;
    if (s == 1) out.v[static_cast<std::size_t>(s++ + out.off)] = single;
    if (s > hi) continue;
    const Cell* from = heavy.data + (heavy.off + s - 1);  // from[i] is size s - 1 + i of heavy
    Cell* at = out.v.data() + (out.off + s);
    for (int i = 0; i <= hi - s; ++i) at[i] = static_cast<Cell>(from[i] + lift);
  }
}

// A run of leaves joined: size s of out is the least of in(s - x) + x w over
// the x in 0..leaves, by a sliding least of in(t) - t w.
template <class Cell>
void JoinLeavesInBand(Descent<Cell>& d, const Layer<Cell>& l, const Band<Cell>& in, Band<Cell>& out,
                      int lo, int hi) {
  auto& q = d.queue;
  q.clear();
  std::size_t front = 0;
  int next = std::max(in.lo, lo - l.leaves);
  for (int s = lo; s <= hi; ++s) {
    for (; next <= std::min(s, in.hi); ++next) {
      const long long key =
          static_cast<long long>(in.v[static_cast<std::size_t>(next + in.off)]) -
          static_cast<long long>(next) * l.w;
      while (q.size() > front && q.back().first >= key) q.pop_back();
      q.emplace_back(key, next);
    }
    while (q[front].second < s - l.leaves) ++front;
    out.v[static_cast<std::size_t>(s + out.off)] =
        static_cast<Cell>(q[front].first + static_cast<long long>(s) * l.w);
  }
}

// Layer l joined to in, the sizes in out's parts (fitted) of out.
template <class Cell>
void JoinLayer(Descent<Cell>& d, const Layer<Cell>& l, const Band<Cell>& in, Band<Cell>& out) {
  if (l.leaves > 0) {
    for (const auto& [lo, hi] : out.parts) JoinLeavesInBand(d, l, in, out, lo, hi);
    return;
  }
  const Cell* w = l.row.data + (l.row.off + l.kLo);  // the kept row is the cut less 2
  Cell* to = out.v.data();
  const Cell* from = in.v.data();
  for (const auto& [lo, hi] : out.parts) {
    const long long work = static_cast<long long>(hi - lo + 1) * (l.kHi - l.kLo + 1);
    const auto Slice = [&](int t0, int t1) {
      common::Dispatch(common::Avx2(), [&]() TREES_INLINE_BODY {
        JoinDown(to, out.off, from, in.off, in.lo, in.hi, Cell{0}, w, l.kLo, l.kHi, t0, t1);
      });
    };
    if (d.threads < 2 || work < kSharedJoin) {
      Slice(lo, hi);
      continue;
    }
    // Slices of the new sizes, a few a thread, as tasks.
    const int slices = 4 * d.threads;
    const long long width = static_cast<long long>(hi - lo + 1);
    for (int j = 0; j < slices; ++j) {
      const int t0 = lo + static_cast<int>(width * j / slices);
      const int t1 = lo + static_cast<int>(width * (j + 1) / slices) - 1;
      if (t0 <= t1) common::AddTask(d.tasks, [=] { Slice(t0, t1); });
    }
    common::WaitTasks(d.tasks);
  }
}

// The sizes of each layer of p's step that want, sizes of its row, reaches
// down to (want less the largest sizes of the layers above), into parts;
// the sizes of its heavy child's row they read last.
template <class Cell>
void ChainParts(const Descent<Cell>& d, int p, const std::vector<Layer<Cell>>& layers,
                const Spans& want, std::vector<Spans>& parts) {
  const std::size_t L = layers.size();
  if (parts.size() < L + 2) parts.resize(L + 2);
  long long above = 0;
  for (const Layer<Cell>& l : layers) above += l.kHi;
  int sz = SizeOf(d, p + 1) + 1;
  for (std::size_t i = 0; i <= L; ++i) {
    if (i > 0) {
      sz += layers[i - 1].leaves > 0 ? layers[i - 1].leaves : SizeOf(d, layers[i - 1].c);
      above -= layers[i - 1].kHi;
    }
    WidenSpans(want, above, 0, LoOf(d, sz), HiOf<Cell>(sz), parts[i]);
  }
  const int below = SizeOf(d, p + 1);
  WidenSpans(parts[0], 0, 1, LoOf(d, below), HiOf<Cell>(below), parts[L + 1]);
}

// The layers of p's step in the parts ChainParts gives, into bands, from
// heavy, its heavy child's row (which holds parts[L + 1]); the last one's
// cuts, when known, are known[k] for the sizes (*sizes)[k] (its parts).
template <class Cell>
void MakeChain(Descent<Cell>& d, int p, const std::vector<Layer<Cell>>& layers,
               const std::vector<Spans>& parts, const RowRef<Cell>& heavy,
               std::vector<Band<Cell>>& bands, const std::vector<int>* sizes = nullptr,
               const std::vector<Cell>* known = nullptr) {
  const std::size_t L = layers.size();
  if (bands.size() < L + 1) bands.resize(L + 1);
  Lifted(d, p, heavy, parts[0], bands[0]);
  for (std::size_t i = 1; i <= L; ++i) {
    FitBand(bands[i], parts[i]);
    if (i < L || known == nullptr) JoinLayer(d, layers[i - 1], bands[i - 1], bands[i]);
  }
  if (known != nullptr && L > 0) {
    for (std::size_t k = 0; k < known->size(); ++k) {
      bands[L].v[static_cast<std::size_t>((*sizes)[k] + bands[L].off)] = (*known)[k];
    }
  }
}

// Whether joining x nodes of layer l to size f of in makes size f + x of out.
template <class Cell>
bool Joins(const Layer<Cell>& l, const Band<Cell>& in, int f, int x, const Band<Cell>& out) {
  const int s = f + x;
  if (f < in.lo || f > in.hi || s < out.lo || s > out.hi) return false;
  if (x == 0) {
    return in.v[static_cast<std::size_t>(f + in.off)] ==
           out.v[static_cast<std::size_t>(s + out.off)];
  }
  if (x < l.kLo || x > l.kHi) return false;
  return static_cast<Cell>(in.v[static_cast<std::size_t>(f + in.off)] + CostOf(l, x)) ==
         out.v[static_cast<std::size_t>(s + out.off)];
}

// A band's cells to give back.
template <class Cell>
void GiveBack(Descent<Cell>& d, Band<Cell>& b) {
  d.spare.push_back(std::move(b));
  b = Band<Cell>{};
}

// The rows of made at positions up to p given back: the walk is past them.
template <class Cell>
void PassTo(Descent<Cell>& d, PathMade<Cell>& made, int p) {
  while (!made.rows.empty() && made.rows.back().first <= p) {
    GiveBack(d, made.rows.back().second);
    made.rows.pop_back();
  }
}

// A row of q holding the sizes in want, when one is at hand: a leaf's, one
// made again, or a kept one.
template <class Cell>
bool AtHand(Descent<Cell>& d, const PathMade<Cell>& made, int q, const Spans& want,
            RowRef<Cell>& got) {
  if (SizeOf(d, q) == 1) {
    FitBand(d.lone, Spans{{1, 1}});
    d.lone.v[static_cast<std::size_t>(1 + d.lone.off)] =
        static_cast<Cell>(d.lay.single[static_cast<std::size_t>(q)]);
    got = RefOf(d.lone);
    return true;
  }
  for (std::size_t i = made.rows.size(); i-- > 0;) {
    const auto& [at, b] = made.rows[i];
    if (at > q) break;
    if (at == q && Covers(b.parts, want)) {
      got = RefOf(b);
      return true;
    }
  }
  const int k = d.kept.slot.empty() ? -1 : d.kept.slot[static_cast<std::size_t>(q)];
  if (k < 0) return false;
  const std::size_t at = static_cast<std::size_t>(k);
  if (!Covers(Spans{{d.kept.lo[at], d.kept.hi[at]}}, want)) return false;
  got = RowRef<Cell>{d.kept.cells.get(), static_cast<std::ptrdiff_t>(d.kept.offset[at]),
                     d.kept.lo[at], d.kept.hi[at]};
  return true;
}

// The row of q (on the heavy path made is of) for the sizes in want: at
// hand, or made again upwards from the nearest row at hand below, each row
// there whose step above joins a light child kept in made for the walk.
template <class Cell>
RowRef<Cell> HeavyRow(Descent<Cell>& d, PathMade<Cell>& made, int q, const Spans& want) {
  RowRef<Cell> got;
  if (AtHand(d, made, q, want, got)) return got;
  // The sizes each row down to the one at hand is asked for.
  std::vector<Spans> asked{want};
  int from = q;
  for (;;) {
    LayersOf(d, from, d.againLayers);
    ChainParts(d, from, d.againLayers, asked.back(), d.againParts);
    asked.push_back(d.againParts[d.againLayers.size() + 1]);
    ++from;
    if (AtHand(d, made, from, asked.back(), got)) break;
  }
  // Up again from the row at hand, each step's row from the one below.
  PassTo(d, made, from - 1);
  Band<Cell> row;
  for (int p = from - 1; p >= q; --p) {
    LayersOf(d, p, d.againLayers);
    ChainParts(d, p, d.againLayers, asked[static_cast<std::size_t>(p - q)], d.againParts);
    MakeChain(d, p, d.againLayers, d.againParts, got, d.again);
    std::swap(row, d.again[d.againLayers.size()]);
    if (p == q || d.lay.FirstLight(p - 1) != 0) {
      made.rows.emplace_back(p, std::move(row));
      row = Band<Cell>{};
      if (!d.spare.empty()) {
        row = std::move(d.spare.back());
        d.spare.pop_back();
      }
      got = RefOf(made.rows.back().second);
    } else {
      got = RefOf(row);
    }
  }
  if (!row.v.empty()) GiveBack(d, row);
  return got;
}

// The sizes t of in that x nodes of layer l (x in x0..x1, none 0) join to
// size s of out, onto to (not yet marked there). Blocks of x with no match
// are passed at once.
template <class Cell>
void JoinedFrom(const Layer<Cell>& l, const Band<Cell>& in, const Band<Cell>& out, int s, int x0,
                int x1, std::vector<char>& mark, std::vector<int>& to) {
  constexpr int kSizesAtOnce = 256;
  const Cell want = out.v[static_cast<std::size_t>(s + out.off)];
  const Cell* inAt = in.v.data() + (in.off + s);       // inAt[-x] is size s - x of in
  const Cell* row = l.row.data + (l.row.off + l.kLo);  // row[x - kLo]: x nodes' cut less 2
  const Cell w = static_cast<Cell>(l.w);
  const bool leaves = l.leaves > 0;
  const int k0 = l.kLo;
  const auto Match = [&](int x) TREES_INLINE_BODY {
    const Cell c = leaves ? static_cast<Cell>(x * w) : row[x - k0];
    return static_cast<Cell>(inAt[-x] + c) == want;
  };
  for (int b0 = x0; b0 <= x1; b0 += kSizesAtOnce) {
    const int b1 = std::min(x1, b0 + kSizesAtOnce - 1);
    int hit = 0;
    if (leaves) {
      for (int x = b0; x <= b1; ++x)
        hit |= static_cast<Cell>(inAt[-x] + static_cast<Cell>(x * w)) == want;
    } else {
      common::Dispatch(common::Avx2(), [&]() TREES_INLINE_BODY {
        for (int x = b0; x <= b1; ++x) hit |= static_cast<Cell>(inAt[-x] + row[x - k0]) == want;
      });
    }
    if (hit == 0) continue;
    for (int x = b0; x <= b1; ++x) {
      if (!Match(x)) continue;
      char& m = mark[static_cast<std::size_t>(s - x - in.lo)];
      if (m == 0) to.push_back(s - x);
      m = 1;
    }
  }
}

// Back from the sizes wanted of the last band: the sizes of each band some way
// to wanted goes through, increasing in lists and marked in marks.
template <class Cell>
void MarkBack(Level<Cell>& v, const std::vector<int>& wanted) {
  const std::size_t L = v.layers.size();
  if (v.marks.size() < L + 1) v.marks.resize(L + 1);
  if (v.lists.size() < L + 1) v.lists.resize(L + 1);
  for (std::size_t i = 0; i <= L; ++i) {
    const std::size_t width = static_cast<std::size_t>(std::max(0, v.bands[i].hi - v.bands[i].lo + 1));
    if (v.marks[i].size() < width) v.marks[i].resize(width, 0);
  }
  v.lists[L] = wanted;
  for (int s : wanted) v.marks[L][static_cast<std::size_t>(s - v.bands[L].lo)] = 1;
  for (std::size_t i = L; i > 0; --i) {
    const Band<Cell>& in = v.bands[i - 1];
    const Band<Cell>& out = v.bands[i];
    const Layer<Cell>& l = v.layers[i - 1];
    std::vector<int>& to = v.lists[i - 1];
    to.clear();
    for (int s : v.lists[i]) {
      if (s >= in.lo && s <= in.hi && Joins(l, in, s, 0, out)) {
        v.marks[i - 1][static_cast<std::size_t>(s - in.lo)] = 1;
        to.push_back(s);
      }
      JoinedFrom(l, in, out, s, std::max({1, l.kLo, s - in.hi}), std::min(l.kHi, s - in.lo),
                 v.marks[i - 1], to);
    }
    std::sort(to.begin(), to.end());
  }
}

// The marks of the step given back (all 0 again).
template <class Cell>
void Unmark(Level<Cell>& v) {
  for (std::size_t i = 0; i <= v.layers.size(); ++i) {
    for (int s : v.lists[i]) v.marks[i][static_cast<std::size_t>(s - v.bands[i].lo)] = 0;
  }
}

template <class Cell>
void WalkPath(Descent<Cell>& d, int top, std::vector<int> wanted, std::vector<Cell> cuts,
              std::size_t level);

// Layer i's child walked from the sizes fixed of band i - 1 (what is fixed so
// far), onto the piece; fixed becomes the sizes of band i it reaches. Returns
// the nodes the child gave.
template <class Cell>
int TakeLayer(Descent<Cell>& d, std::size_t level, std::size_t i, std::vector<int>& fixed) {
  Level<Cell>& v = d.levels[level];
  const Band<Cell>& in = v.bands[i - 1];
  const Band<Cell>& out = v.bands[i];
  const Layer<Cell> l = v.layers[i - 1];
  const auto Marked = [&](int s) { return v.marks[i][static_cast<std::size_t>(s - out.lo)] != 0; };
  std::vector<int>& can = v.can;  // the x a way from fixed takes
  can.clear();
  const std::vector<int>& to = v.lists[i];
  for (int f : fixed) {
    // the sizes of band i that f reaches: f itself, and f + kLo..f + kHi
    auto at = std::lower_bound(to.begin(), to.end(), f);
    for (; at != to.end() && *at <= f + l.kHi; ++at) {
      const int x = *at - f;
      if ((x == 0 || x >= l.kLo) && Joins(l, in, f, x, out)) can.push_back(x);
    }
  }
  std::sort(can.begin(), can.end());
  can.erase(std::unique(can.begin(), can.end()), can.end());
  int got = 0;
  if (l.leaves > 0) {
    got = can.empty() ? 0 : can.back();
    if (got > 0) TakePositions(d, l.c, l.c + got - 1);
  } else {
    std::vector<int> sizes;
    std::vector<Cell> cuts;
    for (int x : can) {
      if (x > 0) {
        sizes.push_back(x);
        cuts.push_back(static_cast<Cell>(CellAt(l.row, x) + 2));
      }
    }
    if (!sizes.empty() && sizes.back() == SizeOf(d, l.c)) {  // the whole subtree: see WalkPath
      TakePositions(d, l.c, l.c + sizes.back() - 1);
      got = sizes.back();
    } else if (!sizes.empty()) {
      const int before = d.count;
      TakePositions(d, l.c, l.c);
      WalkPath(d, l.c, std::move(sizes), std::move(cuts), level + 1);
      got = d.count - before;
    }
  }
  std::vector<int>& next = v.next;
  next.clear();
  for (int f : fixed) {
    if (f + got >= out.lo && f + got <= out.hi && Marked(f + got) && Joins(l, in, f, got, out)) {
      next.push_back(f + got);
    }
  }
  fixed.swap(next);
  return got;
}

// The step at r (taken, its part one of the sizes wanted, of cuts cuts) walked:
// its light children onto the piece; wanted and cuts become the sizes its heavy
// child can have (0 among them when it can be left out) and their cuts.
template <class Cell>
void WalkStep(Descent<Cell>& d, int r, std::vector<int>& wanted, std::vector<Cell>& cuts,
              std::size_t level) {
  Level<Cell>& v = d.levels[level];
  LayersOf(d, r, v.layers);
  const Cell lift = static_cast<Cell>(d.lay.single[static_cast<std::size_t>(r)] - 2);
  if (v.layers.empty()) {
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      --wanted[k];
      cuts[k] = static_cast<Cell>(cuts[k] - lift);
    }
    return;
  }
  Spans want;
  for (int s : wanted) {
    if (!want.empty() && want.back().second + 1 == s) {
      want.back().second = s;
    } else {
      want.emplace_back(s, s);
    }
  }
  ChainParts(d, r, v.layers, want, v.parts);
  const Spans& heavyWant = v.parts[v.layers.size() + 1];
  const RowRef<Cell> below =
      heavyWant.empty() ? RowRef<Cell>{} : HeavyRow(d, v.made, r + 1, heavyWant);
  MakeChain(d, r, v.layers, v.parts, below, v.bands, &wanted, &cuts);
  MarkBack(v, wanted);
  std::vector<int> fixed = v.lists[0];
  int taken = 0;
  for (std::size_t i = 1; i <= v.layers.size(); ++i) taken += TakeLayer(d, level, i, fixed);
  Unmark(v);
  wanted.clear();
  cuts.clear();
  const Band<Cell>& b0 = v.bands[0];
  for (int s : fixed) {
    wanted.push_back(s - taken - 1);
    cuts.push_back(static_cast<Cell>(b0.v[static_cast<std::size_t>(s - taken + b0.off)] - lift));
  }
}

// From r (taken, its part one of the sizes wanted of cuts cuts, no light child)
// down its heavy path past the nodes with no light child: each step keeps
// the sizes less one that are left, and takes the heavy child while one is.
// Returns where it stopped (wanted empty: the part ended there).
template <class Cell>
int PassChain(Descent<Cell>& d, int r, std::vector<int>& wanted, std::vector<Cell>& cuts) {
  const Layout& lay = d.lay;
  int q = r;  // past the steps r..q - 1, none with a light child
  long long lifts = 0;
  const int most = wanted.back();
  while (q - r + 1 < most && lay.size[static_cast<std::size_t>(q)] > 1 &&
         lay.size[static_cast<std::size_t>(q)] == lay.size[static_cast<std::size_t>(q) + 1] + 1) {
    lifts += lay.single[static_cast<std::size_t>(q)] - 2;
    ++q;
  }
  const int steps = q - r;
  if (steps == 0) {  // r's part is r alone in every way left, or r is a leaf
    wanted.clear();
    return r;
  }
  TakePositions(d, r + 1, q);
  std::size_t k = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (wanted[i] - steps < 1) continue;
    wanted[k] = wanted[i] - steps;
    cuts[k++] = static_cast<Cell>(cuts[i] - lifts);
  }
  wanted.resize(k);
  cuts.resize(k);
  return q;
}

// The heavy path from top walked (top taken, its part one of the sizes wanted,
// increasing), level light children below the piece's top.
template <class Cell>
void WalkPath(Descent<Cell>& d, int top, std::vector<int> wanted, std::vector<Cell> cuts,
              std::size_t level) {
  int r = top;
  while (SizeOf(d, r) > 1) {
    // A part as large as the subtree is one way: the whole subtree then holds
    // every node taken so far and each node the walk meets, so it takes them all.
    if (wanted.back() == SizeOf(d, r)) {
      TakePositions(d, r + 1, r + wanted.back() - 1);
      break;
    }
    if (d.lay.FirstLight(r) == 0) {
      r = PassChain(d, r, wanted, cuts);
      if (wanted.empty()) break;
      continue;
    }
    WalkStep(d, r, wanted, cuts, level);
    if (!wanted.empty() && wanted.front() == 0) {  // the heavy child left out is one way
      wanted.erase(wanted.begin());
      cuts.erase(cuts.begin());
    }
    if (wanted.empty()) break;
    TakePositions(d, r + 1, r + 1);
    ++r;
    PassTo(d, d.levels[level].made, r);
  }
  PassTo(d, d.levels[level].made, d.lay.reached + 1);
}

// The node numbers at the positions of runs (count in all), in increasing
// order: each marked in a bit a node number, then read off in order; on
// threads of their own when they are many.
std::vector<int> NodesOf(const Layout& lay, const std::vector<std::pair<int, int>>& runs,
                         int count, int threads) {
  const std::size_t words = static_cast<std::size_t>(n) / 64 + 1;
  std::vector<std::uint64_t> mark(words, 0);
  std::vector<int> nodes(static_cast<std::size_t>(count));
  const int team = count >= kSharedNodes ? threads : 1;
  std::vector<std::size_t> before;  // the nodes below each thread's words
  std::vector<int> ahead(runs.size());  // the positions in the runs before each
  for (std::size_t i = 0, k = 0; i < runs.size(); ++i) {
    ahead[i] = static_cast<int>(k);
    k += static_cast<std::size_t>(runs[i].second - runs[i].first + 1);
  }
#pragma omp parallel num_threads(team)
  {
    const int members = omp_get_num_threads(), me = omp_get_thread_num();
    // Blocks of kMarkBlock of the positions one after another in the runs.
#pragma omp for schedule(dynamic, 1)
    for (int b = 0; b < (count + kMarkBlock - 1) / kMarkBlock; ++b) {
      const int first = b * kMarkBlock, last = std::min(count, first + kMarkBlock);
      std::size_t i = static_cast<std::size_t>(
          std::upper_bound(ahead.begin(), ahead.end(), first) - ahead.begin() - 1);
      for (int k = first; k < last; ++i) {
        const int p0 = runs[i].first + (k - ahead[i]);
        const int p1 = std::min(runs[i].second, p0 + (last - k) - 1);
        for (int p = p0; p <= p1; ++p) {
          const int u = lay.at[static_cast<std::size_t>(p)];
          __atomic_fetch_or(&mark[static_cast<std::size_t>(u) >> 6], std::uint64_t{1} << (u & 63),
                            __ATOMIC_RELAXED);
        }
        k += p1 - p0 + 1;
      }
    }
#pragma omp single
    before.assign(static_cast<std::size_t>(members) + 1, 0);
    const std::size_t w0 = words * static_cast<std::size_t>(me) / static_cast<std::size_t>(members);
    const std::size_t w1 =
        words * static_cast<std::size_t>(me + 1) / static_cast<std::size_t>(members);
    std::size_t mine = 0;
    for (std::size_t w = w0; w < w1; ++w) mine += static_cast<std::size_t>(__builtin_popcountll(mark[w]));
    before[static_cast<std::size_t>(me) + 1] = mine;
#pragma omp barrier
#pragma omp single
    for (std::size_t i = 0; i < static_cast<std::size_t>(members); ++i) before[i + 1] += before[i];
    std::size_t k = before[static_cast<std::size_t>(me)];
    for (std::size_t w = w0; w < w1; ++w) {
      for (std::uint64_t m = mark[w]; m != 0; m &= m - 1) {
        nodes[k++] = static_cast<int>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(m)));
      }
    }
  }
  return nodes;
}

}  // namespace

template <class Cell>
bool KeepForPiece(const Layout& lay, double need, common::Team& team, KeptRows<Cell>& kept) {
  kept = KeptRows<Cell>{};
  if (P <= kDownSize) return false;
  // From the merge on, the reader's tables are given up: what the run holds
  // then, less them, and 4 bytes a row chosen.
  const double held = need - 8.0 * (n + static_cast<double>(kSlack));
  NeedForPiece(std::max(need, held + 4.0 * lay.reached));
  kept = ChooseKept<Cell>(lay, team);
  if (kept.Bytes(lay.reached) > kDownEach * lay.reached) {  // the sweep, which checks its own
    kept = KeptRows<Cell>{};
    return false;
  }
  // The kept rows; the bands of a step and of its path's rows made again,
  // no wider than the widest row kept, most of the bands; the piece's nodes
  // in order (a mark a node) and its line; the heap's free pages are given
  // back after the merge, so a memory group charges only what is held.
  int widest = 1;
  for (const std::vector<int>& block : kept.chosen) {
    for (int p : block) {
      const int sz = lay.size[static_cast<std::size_t>(p)];
      widest = std::max(widest, std::min(sz, P) - std::max(1, sz - (lay.reached - P)) + 1);
    }
  }
  const double walk = 4.0 * (sizeof(Cell) + 1) * (widest + 2.0 * kPad) + 4.0 * P + n / 8.0 +
                      (std::to_string(n).size() + 1.0) * P;
  NeedForPiece(std::max(need, held + kept.Bytes(lay.reached) + walk));
  HoldKept(lay, team, kept);
  return true;
}

template <class Cell>
std::vector<int> PieceFromKept(const Layout& lay, const KeptRows<Cell>& kept, int top, int cut,
                               common::Team& team) {
  if (top == 0) return {};
  Descent<Cell> d{lay, kept};
  d.leaveOut = lay.reached - P;
  const int threads = common::TeamSize(team);
  d.levels.resize(static_cast<std::size_t>(lay.light) + 2);
  TakePositions(d, top, top);
  if (P > 1) {
#pragma omp parallel num_threads(threads)
#pragma omp single
    common::Keep(d.tasks.starved, [&] {
      d.threads = omp_get_num_threads();  // the team this region has
      WalkPath(d, top, std::vector<int>{P}, std::vector<Cell>{static_cast<Cell>(cut)}, 0);
    });
    common::ThrowIfStarved(d.tasks.starved);
  }
  std::vector<int> piece = NodesOf(lay, d.taken, d.count, threads);
  return piece;
}

template bool KeepForPiece<std::uint16_t>(const Layout&, double, common::Team&,
                                          KeptRows<std::uint16_t>&);
template bool KeepForPiece<std::uint32_t>(const Layout&, double, common::Team&,
                                          KeptRows<std::uint32_t>&);
template std::vector<int> PieceFromKept<std::uint16_t>(const Layout&,
                                                       const KeptRows<std::uint16_t>&, int, int,
                                                       common::Team&);
template std::vector<int> PieceFromKept<std::uint32_t>(const Layout&,
                                                       const KeptRows<std::uint32_t>&, int, int,
                                                       common::Team&);

}  // namespace tulm
