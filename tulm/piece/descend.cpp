// PieceFromKept, as descend.h tells. A node's step is a chain of layers:
// layer 0 its heavy child's row lifted (size 1 its single cut), layer i its
// i-th light child (in the walk's order; a run of sibling leaves of one
// single cut is one layer) joined to layer i - 1. Each layer is made in the
// band of sizes the top's sizes S can reach down to (S less the largest
// sizes of the layers above). Back from S: the sizes of layer i - 1 that
// some way to S joins from. Forward: the sizes of each child that a way
// from what is fixed so far takes, the child walked (or the leaves taken),
// then the sizes of layer i that way reaches with the child's size as it
// came out.
#include "tulm/piece/descend.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <utility>

#include "common/cpu.h"
#include "tulm/line/window.h"
#include "tulm/tree/tables.h"

namespace tulm {

namespace {

constexpr int kDownWindow = 1024;           // rows narrower than this: the sweep is cheap
constexpr double kDownBytes = 64 << 20;     // kept rows of at most this many bytes, or 32 a node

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
void Fit(Band<Cell>& b, const Spans& parts) {
  b.parts = parts;
  b.lo = parts.empty() ? 1 : parts.front().first;
  b.hi = parts.empty() ? 0 : parts.back().second;
  b.off = kPad - b.lo;
  const std::size_t need = static_cast<std::size_t>(std::max(0, b.hi - b.lo + 1)) + 2 * kPad;
  if (b.v.size() < need) b.v.resize(need);
}

// The runs a..b of want moved to max(lo, a - down - shift)..min(hi, b -
// shift), those left joined where they meet.
inline void Widen(const Spans& want, long long down, int shift, int lo, int hi, Spans& out) {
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
  for (const auto& [a, b] : want) {
    while (i < have.size() && have[i].second < b) ++i;
    if (i == have.size() || have[i].first > a) return false;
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
  return l.leaves > 0 ? x * l.w : static_cast<int>(CellAt(l.row, x)) - 2;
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
  std::vector<char> sizes;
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
  std::vector<int> piece{};
  std::vector<Level<Cell>> levels{};                // by light children below the top
  std::vector<Band<Cell>> again{};                  // a replayed step's layers
  std::vector<Layer<Cell>> againLayers{};
  std::vector<Spans> againParts{};
  std::vector<Band<Cell>> spare{};
  std::vector<Cell> w{};                            // a row's cuts less 2
  std::vector<std::pair<long long, int>> queue{};   // a run's sliding least
  Band<Cell> lone{};                                // a leaf's row
};

template <class Cell>
int SizeOf(const Descent<Cell>& d, int p) {
  return d.lay.size[static_cast<std::size_t>(p)];
}
template <class Cell>
int LoOf(const Descent<Cell>& d, int sz) {
  return std::max(1, sz - d.leaveOut);
}
template <class Cell>
int HiOf(int sz) {
  return std::min(sz, P);
}

// The layers of p's light children, in the walk's order.
template <class Cell>
void LayersOf(const Descent<Cell>& d, int p, std::vector<Layer<Cell>>& out) {
  out.clear();
  const Layout& lay = d.lay;
  for (int c = lay.FirstLight(p); c != 0; c = lay.NextLight(p, c)) {
    Layer<Cell> l;
    l.c = c;
    if (SizeOf(d, c) == 1) {
      const int single = lay.single[static_cast<std::size_t>(c)];
      if (!out.empty() && out.back().leaves > 0 && out.back().w == single - 2 &&
          out.back().c + out.back().leaves == c) {
        ++out.back().leaves;
        out.back().kHi = std::min(out.back().leaves, P);
        continue;
      }
      l.leaves = 1;
      l.w = single - 2;
      l.kLo = 0;
      l.kHi = 1;
    } else {
      const std::size_t k = static_cast<std::size_t>(d.kept.slot[static_cast<std::size_t>(c)]);
      l.kLo = d.kept.lo[k];
      l.kHi = d.kept.hi[k];
      l.row = RowRef<Cell>{d.kept.cells.data(), static_cast<std::ptrdiff_t>(d.kept.offset[k]),
                           l.kLo, l.kHi};
    }
    out.push_back(l);
  }
}

// The sizes in parts of the row of heavy child lifted into out: size 1 is {p}.
template <class Cell>
void Lifted(const Descent<Cell>& d, int p, const RowRef<Cell>& heavy, const Spans& parts,
            Band<Cell>& out) {
  Fit(out, parts);
  const Cell lift = static_cast<Cell>(d.lay.single[static_cast<std::size_t>(p)] - 2);
  for (const auto& [lo, hi] : parts) {
    for (int s = lo; s <= hi; ++s) {
      out.v[static_cast<std::size_t>(s + out.off)] =
          s == 1 ? static_cast<Cell>(d.lay.single[static_cast<std::size_t>(p)])
                 : static_cast<Cell>(CellAt(heavy, s - 1) + lift);
    }
  }
}

// A run of leaves joined: size s of out is the least of in(s - x) + x w over
// the x in 0..leaves, by a sliding least of in(t) - t w.
template <class Cell>
void JoinLeaves(Descent<Cell>& d, const Layer<Cell>& l, const Band<Cell>& in, Band<Cell>& out,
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
long long gReplayWork = 0, gJoinWork = 0, gSpread = 0, gSteps = 0, gMaxSpread = 0, gReplay = 0;
template <class Cell>
void JoinLayer(Descent<Cell>& d, const Layer<Cell>& l, const Band<Cell>& in, Band<Cell>& out) {
  if (l.leaves > 0) {
    for (const auto& [lo, hi] : out.parts) JoinLeaves(d, l, in, out, lo, hi);
    return;
  }
  d.w.resize(static_cast<std::size_t>(l.kHi - l.kLo + 1));
  for (int k = l.kLo; k <= l.kHi; ++k) {
    d.w[static_cast<std::size_t>(k - l.kLo)] = static_cast<Cell>(CellAt(l.row, k) - 2);
  }
  const Cell* w = d.w.data();
  Cell* to = out.v.data();
  const Cell* from = in.v.data();
  for (const auto& [lo, hi] : out.parts) {
    gJoinWork += static_cast<long long>(hi - lo + 1) * (l.kHi - l.kLo + 1);
    common::Dispatch(common::Avx2(), [&]() TREES_INLINE_BODY {
      JoinDown(to, out.off, from, in.off, in.lo, in.hi, Cell{0}, w, l.kLo, l.kHi, lo, hi);
    });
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
    Widen(want, above, 0, LoOf(d, sz), HiOf<Cell>(sz), parts[i]);
  }
  const int below = SizeOf(d, p + 1);
  Widen(parts[0], 0, 1, LoOf(d, below), HiOf<Cell>(below), parts[L + 1]);
}

// The layers of p's step in the parts ChainParts gives, into bands, from
// heavy, its heavy child's row (which holds parts[L + 1]).
template <class Cell>
void MakeChain(Descent<Cell>& d, int p, const std::vector<Layer<Cell>>& layers,
               const std::vector<Spans>& parts, const RowRef<Cell>& heavy,
               std::vector<Band<Cell>>& bands) {
  const std::size_t L = layers.size();
  if (bands.size() < L + 1) bands.resize(L + 1);
  Lifted(d, p, heavy, parts[0], bands[0]);
  for (std::size_t i = 1; i <= L; ++i) {
    Fit(bands[i], parts[i]);
    JoinLayer(d, layers[i - 1], bands[i - 1], bands[i]);
  }
}

// Whether joining x nodes of layer l to size t of in makes size t + x of out.
template <class Cell>
bool Joins(const Layer<Cell>& l, const Band<Cell>& in, int t, int x, const Band<Cell>& out) {
  const int s = t + x;
  if (t < in.lo || t > in.hi || s < out.lo || s > out.hi) return false;
  if (x == 0) {
    return in.v[static_cast<std::size_t>(t + in.off)] == out.v[static_cast<std::size_t>(s + out.off)];
  }
  if (x < l.kLo || x > l.kHi) return false;
  return static_cast<Cell>(in.v[static_cast<std::size_t>(t + in.off)] + CostOf(l, x)) ==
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
    Fit(d.lone, Spans{{1, 1}});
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
  const int k = d.kept.slot[static_cast<std::size_t>(q)];
  if (k < 0) return false;
  const std::size_t K = static_cast<std::size_t>(k);
  if (!Covers(Spans{{d.kept.lo[K], d.kept.hi[K]}}, want)) return false;
  got = RowRef<Cell>{d.kept.cells.data(), static_cast<std::ptrdiff_t>(d.kept.offset[K]),
                     d.kept.lo[K], d.kept.hi[K]};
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
  gReplay += from - q;
  // Up again from the row at hand, each step's row from the one below.
  PassTo(d, made, from - 1);
  Band<Cell> row;
  for (int p = from - 1; p >= q; --p) {
    LayersOf(d, p, d.againLayers);
    ChainParts(d, p, d.againLayers, asked[static_cast<std::size_t>(p - q)], d.againParts);
    const long long before = gJoinWork;
    MakeChain(d, p, d.againLayers, d.againParts, got, d.again);
    gReplayWork += gJoinWork - before;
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

// The x a layer may take to go from size t of in to a size of out, as
// x0..x1 (0 among them when x0 is 0).
template <class Cell>
std::pair<int, int> Reach(const Layer<Cell>& l, int tLo, int tHi, int sLo, int sHi) {
  return {std::max(0, sLo - tHi), std::min(l.kHi, sHi - tLo)};
}

// Back from the sizes S of the last band: the sizes of each band some way
// to S goes through, in marks.
template <class Cell>
void MarkBack(Level<Cell>& v, const std::vector<int>& S) {
  const std::size_t L = v.layers.size();
  if (v.marks.size() < L + 1) v.marks.resize(L + 1);
  for (std::size_t i = 0; i <= L; ++i) {
    v.marks[i].assign(static_cast<std::size_t>(std::max(0, v.bands[i].hi - v.bands[i].lo + 1)), 0);
  }
  for (int s : S) v.marks[L][static_cast<std::size_t>(s - v.bands[L].lo)] = 1;
  for (std::size_t i = L; i > 0; --i) {
    const Band<Cell>& in = v.bands[i - 1];
    const Band<Cell>& out = v.bands[i];
    const Layer<Cell>& l = v.layers[i - 1];
    for (const auto& [lo, hi] : out.parts) {
     for (int s = lo; s <= hi; ++s) {
      if (v.marks[i][static_cast<std::size_t>(s - out.lo)] == 0) continue;
      const auto [x0, x1] = Reach(l, in.lo, in.hi, s, s);
      for (int x = x0; x <= x1; ++x) {
        if (x > 0 && x < l.kLo) x = l.kLo;
        if (Joins(l, in, s - x, x, out)) v.marks[i - 1][static_cast<std::size_t>(s - x - in.lo)] = 1;
      }
     }
    }
  }
}

template <class Cell>
void WalkPath(Descent<Cell>& d, int top, std::vector<int> S, std::size_t level);

// Layer i's child walked from the sizes F of band i - 1 (what is fixed so
// far), onto the piece; F becomes the sizes of band i it reaches. Returns
// the nodes the child gave.
template <class Cell>
int TakeLayer(Descent<Cell>& d, std::size_t level, std::size_t i, std::vector<int>& F) {
  Level<Cell>& v = d.levels[level];
  const Band<Cell>& in = v.bands[i - 1];
  const Band<Cell>& out = v.bands[i];
  const Layer<Cell> l = v.layers[i - 1];
  std::vector<char>& can = v.sizes;
  can.assign(static_cast<std::size_t>(l.kHi) + 1, 0);
  const auto Marked = [&](int s) { return v.marks[i][static_cast<std::size_t>(s - out.lo)] != 0; };
  for (int t : F) {
    const auto [x0, x1] = Reach(l, t, t, out.lo, out.hi);
    for (int x = x0; x <= x1; ++x) {
      if (x > 0 && x < l.kLo) x = l.kLo;
      if (x <= x1 && Marked(t + x) && Joins(l, in, t, x, out)) can[static_cast<std::size_t>(x)] = 1;
    }
  }
  int got = 0;
  if (l.leaves > 0) {
    for (int x = l.kHi; x > 0 && got == 0; --x) got = can[static_cast<std::size_t>(x)] != 0 ? x : 0;
    for (int k = 0; k < got; ++k) d.piece.push_back(d.lay.at[static_cast<std::size_t>(l.c + k)]);
  } else {
    std::vector<int> sizes;
    for (int x = 1; x <= l.kHi; ++x) {
      if (can[static_cast<std::size_t>(x)] != 0) sizes.push_back(x);
    }
    if (!sizes.empty()) {
      const std::size_t before = d.piece.size();
      d.piece.push_back(d.lay.at[static_cast<std::size_t>(l.c)]);
      WalkPath(d, l.c, std::move(sizes), level + 1);
      got = static_cast<int>(d.piece.size() - before);
    }
  }
  std::vector<int> next;
  for (int t : F) {
    if (t + got >= out.lo && t + got <= out.hi && Marked(t + got) && Joins(l, in, t, got, out)) {
      next.push_back(t + got);
    }
  }
  F = std::move(next);
  return got;
}

// The step at r (taken, its part one of the sizes S) walked: its light
// children onto the piece; returns the sizes its heavy child can have.
template <class Cell>
std::vector<int> WalkStep(Descent<Cell>& d, int r, const std::vector<int>& S, std::size_t level) {
  Level<Cell>& v = d.levels[level];
  LayersOf(d, r, v.layers);
  std::vector<int> heavy;
  if (v.layers.empty()) {
    for (int s : S) heavy.push_back(s - 1);
    return heavy;
  }
  gSteps++; gSpread += S.back() - S.front(); gMaxSpread = std::max<long long>(gMaxSpread, S.back() - S.front());
  Spans want;
  for (int s : S) {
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
  MakeChain(d, r, v.layers, v.parts, below, v.bands);
  MarkBack(v, S);
  std::vector<int> F;
  for (int t = v.bands[0].lo; t <= v.bands[0].hi; ++t) {
    if (v.marks[0][static_cast<std::size_t>(t - v.bands[0].lo)] != 0) F.push_back(t);
  }
  int taken = 0;
  for (std::size_t i = 1; i <= v.layers.size(); ++i) taken += TakeLayer(d, level, i, F);
  for (int s : F) heavy.push_back(s - taken - 1);
  return heavy;
}

// The heavy path from top walked (top taken, its part one of the sizes S,
// increasing), level light children below the piece's top.
template <class Cell>
void WalkPath(Descent<Cell>& d, int top, std::vector<int> S, std::size_t level) {
  int r = top;
  while (SizeOf(d, r) > 1) {
    const std::vector<int> heavy = WalkStep(d, r, S, level);
    S.clear();
    for (int h : heavy) {
      if (h >= 1) S.push_back(h);
    }
    if (S.empty()) break;
    d.piece.push_back(d.lay.at[static_cast<std::size_t>(r + 1)]);
    ++r;
    PassTo(d, d.levels[level].made, r);
  }
  PassTo(d, d.levels[level].made, d.lay.reached + 1);
}

}  // namespace

bool WalkDownPays(const Layout& lay, int cell) {
  const int window = std::min(P, lay.reached - P + 1);
  const double bytes = KeptBytes(lay, cell);
  if (const char* e = std::getenv("TREES_DOWN_DEBUG")) {
    std::fprintf(stderr, "window %d kept %.1f MiB\n", window, bytes / 1048576.0);
    return e[0] == '1';
  }
  return window >= kDownWindow && bytes <= std::max(kDownBytes, 32.0 * lay.reached);
}

template <class Cell>
std::vector<int> PieceFromKept(const Layout& lay, const KeptRows<Cell>& kept, int top) {
  if (top == 0) return {};
  Descent<Cell> d{lay, kept};
  d.leaveOut = lay.reached - P;
  d.levels.resize(static_cast<std::size_t>(lay.light) + 2);
  d.piece.reserve(static_cast<std::size_t>(P));
  d.piece.push_back(lay.at[static_cast<std::size_t>(top)]);
  if (P > 1) WalkPath(d, top, std::vector<int>{P}, 0);
  SortNodes(d.piece, n);
  if (std::getenv("TREES_DOWN_DEBUG")) std::fprintf(stderr, "replay work %lld join work %lld steps %lld spread %lld max %lld replay %lld\n", gReplayWork, gJoinWork, gSteps, gSpread, gMaxSpread, gReplay);
  return d.piece;
}

template std::vector<int> PieceFromKept<std::uint16_t>(const Layout&,
                                                       const KeptRows<std::uint16_t>&, int);
template std::vector<int> PieceFromKept<std::uint32_t>(const Layout&,
                                                       const KeptRows<std::uint32_t>&, int);

}  // namespace tulm
