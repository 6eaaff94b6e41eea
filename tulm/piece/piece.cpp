// Piece's sweep and walk, as docs/design.md tells. In the walk's order a
// piece is a path through the positions: at q take q (go on to q + 1) or
// leave its subtree out (go on past it). Counted by the nodes r still to be
// left out from q on, g(q, r) = min(g(q + 1, r) + w(q), g(past q, r - size))
// with w a node's single cut less 2: taking keeps r, so a row is made in
// place, and it holds only the r the walk can meet at q (at most R = L - P,
// and low enough to leave room for q's ancestors).
#include "tulm/piece/piece.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#if TREES_GCC_X86
#include <immintrin.h>
#endif

#include "common/tasks.h"

namespace tulm {

namespace {

using Cost = std::int32_t;      // a cost can be below 0 (a node's single cut less 2)
constexpr Cost kFar = 1 << 30;  // above every cost: a way that does not exist
constexpr int kRowPad =
    8;  // cells of room on both sides of a row: a block of 8 r may reach past it
constexpr int kRunLeaves =
    16;  // sibling leaves of one single cut, this many in a row, are one step
constexpr int kTickSteps = 1 << 14;     // steps swept between two ticks
constexpr double kAloneWork = 1 << 22;  // cell steps of a sweep below which one thread does it

// The walk's positions: a node, or a run of k >= kRunLeaves sibling leaves
// of one single cut, their view positions consecutive. Nodes deeper than
// P - 1 below the top are left out of the walk (no piece reaches them), and
// a node P - 1 deep is a leaf of it.
struct Items {
  std::vector<int> size;   // nodes of the position's subtree in the walk (a run: its leaves)
  std::vector<int> span;   // positions of its subtree (a run: 1)
  std::vector<int> depth;  // below the top
  std::vector<int> w;      // single cut less 2 (a run: each leaf's)
  std::vector<int> at;     // in the view (a run: its first leaf)
  std::vector<int> pos;    // nodes before it in the walk; one more entry, for the end
  std::vector<int> last;   // for an end e: the lowest q past whose subtree (span > 1) e is, else -1
  int Count() const { return static_cast<int>(size.size()); }
  bool IsRun(int q) const {
    return span[static_cast<std::size_t>(q)] == 1 && size[static_cast<std::size_t>(q)] > 1;
  }
  int Add(int where, int d, int cost, int nodes) {
    size.push_back(1);
    span.push_back(1);
    depth.push_back(d);
    w.push_back(cost);
    at.push_back(where);
    pos.push_back(nodes);
    return Count() - 1;
  }
};

// The layout's subtree in the walk's order: a node's light children, then
// its heavy child.
struct LayoutView {
  const Layout& lay;
  int Size(int x) const { return lay.size[static_cast<std::size_t>(x)]; }
  int Single(int x) const { return lay.single[static_cast<std::size_t>(x)]; }
  int Node(int x) const { return lay.at[static_cast<std::size_t>(x)]; }
  int First(int x) const {
    if (Size(x) <= 1) return 0;
    const int c = lay.FirstLight(x);
    return c != 0 ? c : x + 1;
  }
  int Next(int x, int c) const {
    if (c == x + 1) return 0;
    const int d = lay.NextLight(x, c);
    return d != 0 ? d : x + 1;
  }
};

// A walk already in its order.
struct WalkView {
  const Walk& walk;
  int Size(int x) const { return walk.size[static_cast<std::size_t>(x)]; }
  int Single(int x) const { return walk.single[static_cast<std::size_t>(x)]; }
  int Node(int x) const { return walk.node[static_cast<std::size_t>(x)]; }
  int First(int x) const { return Size(x) > 1 ? x + 1 : 0; }
  int Next(int x, int c) const { return c + Size(c) < x + Size(x) ? c + Size(c) : 0; }
};

// The walk's positions from top, depth first, at most S deep.
template <class View>
Items Build(const View& view, int top, int S) {
  Items it;
  struct Open {
    int item, x, next, nodes;  // the item, its view position, its next child, nodes before it
  };
  std::vector<Open> open;
  int nodes = 1;
  it.Add(top, 0, view.Single(top) - 2, 0);
  if (S > 0 && view.First(top) != 0) open.push_back(Open{0, top, view.First(top), 0});
  while (!open.empty()) {
    const Open f = open.back();
    const int c = f.next;
    if (c == 0) {
      it.size[static_cast<std::size_t>(f.item)] = nodes - f.nodes;
      it.span[static_cast<std::size_t>(f.item)] = it.Count() - f.item;
      open.pop_back();
      continue;
    }
    const int d = it.depth[static_cast<std::size_t>(f.item)] + 1;
    const auto Leaf = [&](int x) { return d == S || view.Size(x) == 1; };
    if (Leaf(c)) {
      int k = 1, e = view.Next(f.x, c);
      while (e == c + k && Leaf(e) && view.Single(e) == view.Single(c)) {
        ++k;
        e = view.Next(f.x, e);
      }
      if (k >= kRunLeaves) {
        const int q = it.Add(c, d, view.Single(c) - 2, nodes);
        it.size[static_cast<std::size_t>(q)] = k;
        nodes += k;
      } else {
        for (int i = 0; i < k; ++i) it.Add(c + i, d, view.Single(c + i) - 2, nodes++);
      }
      open.back().next = e;
    } else {
      const int q = it.Add(c, d, view.Single(c) - 2, nodes++);
      open.back().next = view.Next(f.x, c);
      open.push_back(Open{q, c, view.First(c), nodes - 1});
    }
  }
  it.pos.push_back(nodes);
  const int I = it.Count();
  it.last.assign(static_cast<std::size_t>(I) + 1, -1);
  for (int q = I - 1; q >= 1; --q) {  // the lowest position past whose subtree e is wins
    const int span = it.span[static_cast<std::size_t>(q)];
    if (span > 1) it.last[static_cast<std::size_t>(q + span)] = q;
  }
  return it;
}

// A row: g(q, r) for r in lo..hi, at at[r + Off()].
struct Row {
  int lo = 0, hi = -1;
  std::vector<Cost> at;
  std::ptrdiff_t Off() const { return kRowPad - lo; }
  // Room for r in l..h; what it held is left as it was.
  void Take(int l, int h) {
    lo = l;
    hi = h;
    const std::size_t need = static_cast<std::size_t>(std::max(0, h - l + 1)) + 2 * kRowPad;
    if (at.size() < need) at.resize(need);
  }
  Cost& operator[](int r) { return at[static_cast<std::size_t>(r + Off())]; }
};
using Kept = std::shared_ptr<Row>;

// The step of the sweep at a node for r in lo..hi: row[r + rOff] holds
// g(p + 1, r) and gets g(p, r): taking p (for r <= takeHi) adds w, leaving
// it out reads src[r + sOff] = g(past p, r - size) (for r >= size); for a
// leaf src is the row itself one lower, so r goes downwards. bits[(r >> 3)
// - kb] gets a byte of choices for every 8 r from own on (own a multiple of
// 8 or at most lo): set where taking is as good.
TREES_INLINE void StepPlain(Cost* row, std::ptrdiff_t rOff, const Cost* src, std::ptrdiff_t sOff,
                            int size, Cost w, int takeHi, int lo, int hi, std::uint8_t* bits,
                            std::ptrdiff_t kb, int own) {
  for (int r = hi; r >= lo; --r) {
    const bool canTake = r <= takeHi, canSkip = r >= size;
    const Cost take = canTake ? row[r + rOff] + w : kFar;
    const Cost skip = canSkip ? src[r + sOff] : kFar;
    const bool yes = canTake && take <= skip;
    row[r + rOff] = yes ? take : skip;
    if (bits != nullptr && r >= own) {
      std::uint8_t& b = bits[(r >> 3) - kb];
      b = static_cast<std::uint8_t>(yes ? b | 1 << (r & 7) : b & ~(1 << (r & 7)));
    }
  }
}

#if TREES_GCC_X86
TREES_AVX2 void StepWide(Cost* row, std::ptrdiff_t rOff, const Cost* src, std::ptrdiff_t sOff,
                         int size, Cost w, int takeHi, int lo, int hi, std::uint8_t* bits,
                         std::ptrdiff_t kb, int own) {
  if (lo > hi) return;
  const __m256i lift = _mm256_set1_epi32(w), far = _mm256_set1_epi32(kFar);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // A block some of whose r are out of lo..hi, cannot be taken or left out.
  const auto Edge = [&](int k) TREES_AVX2 {
    const int r0 = k << 3;
    __m256i* to = reinterpret_cast<__m256i*>(row + r0 + rOff);
    const __m256i old = _mm256_loadu_si256(to);
    const __m256i a = _mm256_add_epi32(old, lift);
    const __m256i r = _mm256_add_epi32(_mm256_set1_epi32(r0), lane);
    const __m256i canSkip = _mm256_cmpgt_epi32(r, _mm256_set1_epi32(size - 1));
    __m256i b = far;  // lanes below size read nothing: they may lie before the row
    if (r0 >= size) {
      b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + r0 + sOff));
    } else if (r0 + 7 >= size) {
      b = _mm256_maskload_epi32(src + r0 + sOff, canSkip);
    }
    const __m256i canTake = _mm256_cmpgt_epi32(_mm256_set1_epi32(takeHi + 1), r);
    const __m256i in = _mm256_and_si256(_mm256_cmpgt_epi32(r, _mm256_set1_epi32(lo - 1)),
                                        _mm256_cmpgt_epi32(_mm256_set1_epi32(hi + 1), r));
    const __m256i ta = _mm256_blendv_epi8(far, a, canTake);
    const __m256i sb = _mm256_blendv_epi8(far, b, canSkip);
    const __m256i yes = _mm256_andnot_si256(_mm256_cmpgt_epi32(ta, sb), canTake);
    const __m256i val = _mm256_blendv_epi8(sb, ta, yes);
    _mm256_storeu_si256(to, _mm256_blendv_epi8(old, val, in));
    if (bits != nullptr && r0 + 7 >= own) {
      bits[k - kb] = static_cast<std::uint8_t>(
          _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(yes, in))));
    }
  };
  // Blocks kIn..kTop are whole: every r in lo..hi and able to be taken;
  // from kBoth up they can be left out too, below kOnly they cannot.
  const int kIn = (lo + 7) >> 3, kTop = ((std::min(hi, takeHi) + 1) >> 3) - 1;
  const int kBoth = (size + 7) >> 3, kOnly = size >> 3;
  int k = hi >> 3;
  for (; k >= lo >> 3 && k > kTop; --k) Edge(k);
  const int k1 = std::max(kIn, kBoth);
  if (bits != nullptr) {
    for (; k >= k1 && (k << 3) + 7 >= own; --k) {
      const int r0 = k << 3;
      const __m256i a = _mm256_add_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + r0 + rOff)), lift);
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + r0 + sOff));
      bits[k - kb] = static_cast<std::uint8_t>(
          ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(a, b))));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + r0 + rOff), _mm256_min_epi32(a, b));
    }
  }
  for (; k >= k1; --k) {
    const int r0 = k << 3;
    const __m256i a = _mm256_add_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + r0 + rOff)), lift);
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + r0 + sOff));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + r0 + rOff), _mm256_min_epi32(a, b));
  }
  for (; k >= lo >> 3 && k >= kOnly; --k) Edge(k);  // the block where leaving out starts
  // Below size: taking only, the same lift for all.
  for (; k >= kIn; --k) {
    const int r0 = k << 3;
    __m256i* to = reinterpret_cast<__m256i*>(row + r0 + rOff);
    _mm256_storeu_si256(to, _mm256_add_epi32(_mm256_loadu_si256(to), lift));
    if (bits != nullptr && r0 + 7 >= own) bits[k - kb] = 0xff;
  }
  for (; k >= lo >> 3; --k) Edge(k);
}
#else
// Never taken: without the AVX2 build, Dispatch runs the base body.
void StepWide(Cost* row, std::ptrdiff_t rOff, const Cost* src, std::ptrdiff_t sOff, int size,
              Cost w, int takeHi, int lo, int hi, std::uint8_t* bits, std::ptrdiff_t kb, int own) {
  StepPlain(row, rOff, src, sOff, size, w, takeHi, lo, hi, bits, kb, own);
}
#endif

// The step at a run of k leaves of cost w each, in place, upwards: g(q, r)
// is the least over the x in max(lo1, r - k)..min(hi1, r) of g(q + 1, x) +
// (k - r + x) w, taking the first k - r + x of them and leaving the rest
// out; the largest such x wins ties (the walk takes while taking is as
// good). choice, when given, gets at r - lo the leaves taken.
void StepRun(Cost* row, std::ptrdiff_t rOff, int k, Cost w, int lo1, int hi1, int lo, int hi,
             std::uint8_t* choice, std::vector<std::pair<long long, int>>& queue) {
  queue.clear();
  std::size_t front = 0;
  const auto Push = [&](int x) {
    const long long key = static_cast<long long>(row[x + rOff]) + static_cast<long long>(x) * w;
    while (queue.size() > front && queue.back().first >= key) queue.pop_back();
    queue.emplace_back(key, x);
  };
  int next = std::max(lo1, lo - k);
  for (; next < lo && next <= hi1; ++next) Push(next);
  for (int r = lo; r <= hi; ++r) {
    if (next == r && next <= hi1) Push(next++);
    while (queue[front].second < r - k) ++front;
    const auto [key, x] = queue[front];
    row[r + rOff] = static_cast<Cost>(key + static_cast<long long>(k - r) * w);
    if (choice != nullptr) {
      const int taken = k - r + x;
      std::memcpy(choice + 4 * static_cast<std::size_t>(r - lo), &taken, sizeof taken);
    }
  }
}

// The sweep at a position: g(q) and the rows of the ends of subtrees still
// to be passed (the nearest last; an end no later position needs is null).
struct State {
  int q = 0, lo = 0, hi = -1;
  std::vector<Cost> cells;  // g(q, lo..hi)
  std::vector<std::pair<int, Kept>> ends;
};

// Where the choices of a position go: bits[(r >> 3) - kb] at a node, four
// bytes at at + 4 (r - lo) at a run; null for none.
struct Bits {
  std::uint8_t* at = nullptr;
  std::ptrdiff_t kb = 0;
  int lo = 0;
};

// What a slice of a run keeps from one run to the next.
struct Room {
  std::vector<Cost> buf;
  std::vector<std::pair<int, Row>> mine;  // the ends the slice made, nearest last
  std::size_t live = 0;                   // of them
};

struct Sweep {
  const Items& it;
  const int I, L, S, R,
      T;  // positions, nodes, nodes to take besides the top, to leave out, threads
  const Split& split;
  const bool wide;
  void (*tick)(double, double) = nullptr;
  double scale = 1;  // the top's subtree's nodes a position of the walk stands for
  long long swept = 0;
  std::vector<Cost> cur[2];  // g(q, r) at cur[now][r + kRowPad] for r in lo..hi
  int now = 0, q = 0, lo = 0, hi = -1;
  std::vector<std::pair<int, Kept>> ends;
  std::vector<std::vector<Cost>> spare;          // the cells of rows no one needs any more
  std::vector<Room> rooms;                       // one a slice
  std::vector<std::pair<long long, int>> queue;  // room for StepRun
  std::atomic<bool> starved{false};              // a slice ran out of memory
  // Counts the slices that ended: read before each task is made, so that
  // the thread sanitizer sees the runtime's reuse of a task's memory as
  // ordered (see tulm/line/capped.cpp).
  std::atomic<unsigned> ended{0};
  // When want >= 0, only the r a walk standing at enter with want nodes
  // still to leave out can meet: want - (nodes from enter to p)..want at p.
  int enter = 0, want = -1;

  Sweep(const Items& items, int threads, const Split& s, bool w)
      : it(items),
        I(items.Count()),
        L(items.pos.back()),
        S(tulm::P - 1),
        R(L - tulm::P),
        T(threads),
        split(s),
        wide(w),
        rooms(static_cast<std::size_t>(threads)) {
    cur[0].assign(static_cast<std::size_t>(R) + 1 + 2 * kRowPad, 0);
  }

  int Pos(int p) const { return it.pos[static_cast<std::size_t>(p)]; }
  // The r the walk can meet at p (below I): what leaves enough for p's
  // ancestors below the top, at most R, and no more than there is.
  int Lo(int p) const {
    int l = std::max(0, L - Pos(p) - S + it.depth[static_cast<std::size_t>(p)] - 1);
    if (want >= 0) l = std::max(l, want - (Pos(p) - Pos(enter)));
    return l;
  }
  int Hi(int p) const {
    return want >= 0 ? std::min({R, L - Pos(p), want}) : std::min(R, L - Pos(p));
  }
  int Last(int e) const { return it.last[static_cast<std::size_t>(e)]; }

  Kept NewRow(int l, int h) {
    auto row = std::make_shared<Row>();
    if (!spare.empty()) {
      row->at = std::move(spare.back());
      spare.pop_back();
    }
    row->Take(l, h);
    return row;
  }
  void Drop(Kept& row) {
    if (row != nullptr && row.use_count() == 1) spare.push_back(std::move(row->at));
    row.reset();
  }
  void Pop() {
    Drop(ends.back().second);
    ends.pop_back();
  }

  void Told(int steps) {
    swept += steps;
    if (tick != nullptr && swept / kTickSteps != (swept - steps) / kTickSteps) {
      tick(std::min<double>(static_cast<double>(swept), I) * scale, I * scale);
    }
  }

  void Kernel(Cost* row, std::ptrdiff_t rOff, const Cost* src, std::ptrdiff_t sOff, int p, int nlo,
              int nhi, const Bits& b, int own) {
    const std::size_t at = static_cast<std::size_t>(p);
    const int size = it.size[at];
    if (nlo > nhi) return;
    const Cost w = it.w[at];
    const int takeHi = L - Pos(p) - 1;
    common::Dispatch(
        wide,
        [&]() TREES_INLINE_BODY {
          StepWide(row, rOff, src, sOff, size, w, takeHi, nlo, nhi, b.at, b.kb, own);
        },
        [&]() TREES_INLINE_BODY {
          StepPlain(row, rOff, src, sOff, size, w, takeHi, nlo, nhi, b.at, b.kb, own);
        });
  }

  void Start() {
    q = I;
    lo = hi = 0;
    now = 0;
    cur[0][kRowPad] = 0;
    while (!ends.empty()) Pop();
    if (Last(I) >= 0) Keep();
  }

  void Keep() {
    Kept row = NewRow(lo, hi);
    if (hi >= lo) std::copy(&cur[now][kRowPad + lo], &cur[now][kRowPad + hi] + 1, &(*row)[lo]);
    ends.emplace_back(q, std::move(row));
  }

  void Save(State& s) const {
    s.q = q;
    s.lo = lo;
    s.hi = hi;
    s.cells.clear();
    if (hi >= lo) s.cells.assign(&cur[now][kRowPad + lo], &cur[now][kRowPad + hi] + 1);
    s.ends = ends;
  }

  void Load(const State& s) {
    q = s.q;
    lo = s.lo;
    hi = s.hi;
    std::copy(s.cells.begin(), s.cells.end(), cur[now].begin() + kRowPad + lo);
    while (!ends.empty()) Pop();
    ends = s.ends;
  }

  // One step back, to g(q - 1), on this thread.
  void Step(const Bits& b) {
    const int p = q - 1;
    const int size = it.size[static_cast<std::size_t>(p)];
    const int nlo = Lo(p), nhi = Hi(p);
    Cost* row = cur[now].data();
    if (it.IsRun(p)) {
      if (nlo <= nhi)
        StepRun(row, kRowPad, size, it.w[static_cast<std::size_t>(p)], lo, hi, nlo, nhi, b.at,
                queue);
    } else if (size == 1) {
      Kernel(row, kRowPad, row, kRowPad - 1, p, nlo, nhi, b, nlo);
    } else if (nlo <= nhi) {
      const Row& from = *ends.back().second;  // the end of p's subtree
      Kernel(row, kRowPad, from.at.data(), from.Off() - size, p, nlo, nhi, b, nlo);
    }
    lo = nlo;
    hi = nhi;
    q = p;
    while (!ends.empty() && Last(ends.back().first) == p) Pop();
    if (Last(p) >= 0) Keep();
    Told(1);
  }

  // Steps back from a = q - 1 down to b in one go (no run of leaves among
  // them), in t slices of r; bits(p) says where the choices of p go.
  template <class BitsOf>
  void Run(int b, int t, const BitsOf& bitsOf) {
    const int a = q - 1;
    const int U0 = std::min(lo, Lo(a)), U1 = std::max(hi, Hi(b));
    std::vector<int> X(static_cast<std::size_t>(t) + 1);
    X[0] = U0;
    X[static_cast<std::size_t>(t)] = U1 + 1;
    for (int j = 1; j < t; ++j) {
      const int x = U0 + static_cast<int>(static_cast<long long>(U1 - U0 + 1) * j / t);
      X[static_cast<std::size_t>(j)] = std::max(X[static_cast<std::size_t>(j) - 1], x & ~7);
    }
    // The rows of the ends in a..b that later positions need, whole.
    std::vector<Kept> kept(static_cast<std::size_t>(a - b) + 1);
    for (int e = b; e <= a; ++e) {
      if (Last(e) >= 0 && Last(e) < b) kept[static_cast<std::size_t>(e - b)] = NewRow(Lo(e), Hi(e));
    }
    const int next = 1 - now;
    if (cur[next].size() < cur[now].size()) cur[next].assign(cur[now].size(), 0);
    for (int j = 0; j < t; ++j) {
      const int x0 = X[static_cast<std::size_t>(j)], x1 = X[static_cast<std::size_t>(j) + 1];
      if (x0 >= x1) continue;
      Room* room = &rooms[static_cast<std::size_t>(j)];
      const int own = j == 0 ? INT_MIN : x0;
      const std::vector<Kept>* keep = &kept;
      const BitsOf* bits = &bitsOf;
      ended.load(std::memory_order_acquire);
#pragma omp task firstprivate(room, a, b, x0, x1, own, keep, next, bits)
      {
        common::Keep(starved, [&] { Slice(*room, a, b, x0, x1, own, *keep, next, *bits); });
        ended.fetch_add(1, std::memory_order_acq_rel);
      }
    }
#pragma omp taskwait
    common::ThrowIfStarved(starved);
    // The stack of ends as the steps leave it.
    for (int p = a; p >= b; --p) {
      while (!ends.empty() && Last(ends.back().first) == p) Pop();
      if (Last(p) >= 0) ends.emplace_back(p, kept[static_cast<std::size_t>(p - b)]);
    }
    now = next;
    q = b;
    lo = Lo(b);
    hi = Hi(b);
    Told(a - b + 1);
  }

  // The slice x0..x1 - 1 of a run from a down to b: it makes, at p, the r
  // from x0 - (p - b) up, in cells of its own.
  template <class BitsOf>
  void Slice(Room& room, int a, int b, int x0, int x1, int own, const std::vector<Kept>& kept,
             int next, const BitsOf& bitsOf) {
    const int base = x0 - (a + 1 - b);  // the lowest r the slice ever needs
    const std::size_t need = static_cast<std::size_t>(x1 - base) + 2 * kRowPad;
    if (room.buf.size() < need) room.buf.resize(need);
    Cost* buf = room.buf.data();
    const std::ptrdiff_t off = kRowPad - base;
    for (int r = std::max(lo, base); r <= std::min(hi, x1 - 1); ++r) {
      buf[r + off] = cur[now][static_cast<std::size_t>(r + kRowPad)];
    }
    room.live = 0;
    std::size_t shared = ends.size();  // ends[0..shared) still to be passed
    for (int p = a; p >= b; --p) {
      const int size = it.size[static_cast<std::size_t>(p)];
      const int span = it.span[static_cast<std::size_t>(p)];
      const int nlo = std::max(Lo(p), x0 - (p - b)), nhi = std::min(Hi(p), x1 - 1);
      const Bits bits = bitsOf(p);
      if (size == 1) {
        Kernel(buf, off, buf, off - 1, p, nlo, nhi, bits, own);
      } else if (nlo <= nhi) {
        const Row& from =
            p + span <= a ? room.mine[room.live - 1].second : *ends[shared - 1].second;
        Kernel(buf, off, from.at.data(), from.Off() - size, p, nlo, nhi, bits, own);
      }
      while (room.live > 0 && Last(room.mine[room.live - 1].first) == p) --room.live;
      if (room.live == 0) {
        while (shared > 0 && Last(ends[shared - 1].first) == p) --shared;
      }
      if (Last(p) >= 0) {
        if (room.mine.size() == room.live) room.mine.emplace_back();
        auto& [e, row] = room.mine[room.live++];
        e = p;
        row.Take(nlo, nhi);
        for (int r = nlo; r <= nhi; ++r) row[r] = buf[r + off];
        if (Row* whole = kept[static_cast<std::size_t>(p - b)].get()) {
          for (int r = std::max(nlo, x0); r <= nhi; ++r) (*whole)[r] = buf[r + off];
        }
      }
    }
    std::vector<Cost>& out = cur[next];
    for (int r = std::max(Lo(b), x0); r <= std::min(Hi(b), x1 - 1); ++r) {
      out[static_cast<std::size_t>(r + kRowPad)] = buf[r + off];
    }
  }

  int Threads(int width) const {
    const int t = std::min(T, width / std::max(1, split.sweepCells));
    return t < 2 ? 1 : t;
  }

  // Sweeps back to position stop (>= 1), in runs where the rows are long;
  // bits(p) says where the choices of p go. When every > 0, calls save()
  // at each position q with (I - q) % every == 0 on the way (not at stop).
  template <class BitsOf, class Save>
  void To(int stop, const BitsOf& bitsOf, int every, const Save& save) {
    while (q > stop) {
      if (every > 0 && (I - q) % every == 0) save();
      const int p = q - 1;
      const int width = std::max(Hi(p) - Lo(p) + 1, hi - lo + 1);
      const int t = Threads(width);
      if (t == 1 || it.IsRun(p)) {
        Step(bitsOf(p));
        continue;
      }
      int b = std::max(stop, p - std::max(1, width / t / std::max(1, split.ghostDiv)) + 1);
      if (every > 0) b = std::max(b, I - ((I - q) / every + 1) * every);
      for (int x = p - 1; x >= b; --x) {
        if (it.IsRun(x)) {
          b = x + 1;
          break;
        }
      }
      Run(b, t, bitsOf);
    }
  }
};

// Bytes of choices for positions lo..hi - 1 (their bytes start at at[p - lo]
// when at is given).
std::size_t ChoiceBytes(const Sweep& sw, int lo, int hi, std::vector<std::uint32_t>* at) {
  std::size_t bytes = 0;
  for (int p = lo; p < hi; ++p) {
    if (at != nullptr) (*at)[static_cast<std::size_t>(p - lo)] = static_cast<std::uint32_t>(bytes);
    const int l = sw.Lo(p), h = sw.Hi(p);
    if (h < l) continue;
    bytes += sw.it.IsRun(p) ? 4 * static_cast<std::size_t>(h - l + 1)
                            : static_cast<std::size_t>((h >> 3) - (l >> 3) + 1);
  }
  return bytes;
}

// Positions between two states kept, when the choices do not fit, and
// between two states kept in a stretch swept again (B a multiple of b).
// The states take about 4 I W / B bytes (W the mean row width); sweeping a
// stretch again costs B * B / 2 steps and keeps its own states, of rows at
// most B wide, every b positions; a piece of b positions swept a third time
// keeps b * b / 16 bytes of choices. So the walk costs I (B + b) / 2 steps.
void Stretches(int I, double W, int& B, int& b) {
  B = std::max(64, static_cast<int>(std::cbrt(24.0 * I * W)));
  b = std::max(64, static_cast<int>(std::cbrt(32.0 * B * B)));
  B = std::max(b, B / b * b);
}

// The piece from the view, its top at view position top.
template <class View>
std::vector<int> Find(const View& view, int top, const Answer& answer, common::Team& team,
                      void (*tick)(double, double), bool wide, const Split& split) {
  std::vector<int> piece;
  if (answer.top == 0) return piece;
  piece.push_back(answer.top);
  if (P == 1) return piece;
  const Items it = Build(view, top, P - 1);
  const int I = it.Count(), L = it.pos.back(), R = L - P;
  const double work = static_cast<double>(I) * (std::min(R, P - 1) + 1);
  const int threads = split.taskWork > 0 || work >= kAloneWork ? common::TeamSize(team) : 1;
  Sweep sw(it, threads, split, wide);
  sw.tick = tick;
  sw.scale = static_cast<double>(view.Size(top)) / I;
  const std::size_t bytes = ChoiceBytes(sw, 1, I, nullptr);
  const bool direct = static_cast<double>(bytes) <= split.choiceBytes;
  double width = 0;
  if (!direct) {
    for (int p = 1; p < I; ++p) width += std::max(0, sw.Hi(p) - sw.Lo(p) + 1);
  }
  int B = I, b = I;
  if (!direct) Stretches(I, width / std::max(1, I - 1), B, b);
  if (!direct && split.stretch > 0) {
    b = std::max(1, split.stretch / 4);
    B = std::max(1, split.stretch / b) * b;
  }
  std::vector<State> states;  // the sweep at I, I - B, I - 2B, ... (not when direct)
  std::vector<State> inner;   // in the stretch lo1..hi1 - 1 swept again: at hi1, hi1 - b, ...
  int lo1 = 1, hi1 = 1;
  // The choices of positions lo..hi - 1 start at at[p - lo]: all of them
  // when direct, else those of a piece of a stretch swept a third time from
  // the state at hi.
  int lo = 1, hi = direct ? I : 1;
  std::vector<std::uint32_t> at;
  std::vector<std::uint8_t> choice;
  const auto Place = [&](int l, int h) {
    at.assign(static_cast<std::size_t>(h - l) + 1, 0);
    const std::size_t count = ChoiceBytes(sw, l, h, &at);
    choice.assign(count + 8, 0);
  };
  const auto bitsOf = [&](int p) {
    const int l = sw.Lo(p);
    return Bits{choice.data() + at[static_cast<std::size_t>(p - lo)], l >> 3, l};
  };
  const auto none = [](int) { return Bits{}; };
  std::atomic<bool> starved{false};
#pragma omp parallel num_threads(threads)
#pragma omp single
  common::Keep(starved, [&] {
    sw.Start();
    if (direct) {
      Place(1, I);
      sw.To(1, bitsOf, 0, [] {});
    } else {
      sw.To(1, none, B, [&] {
        states.emplace_back();
        sw.Save(states.back());
      });
    }
    int q = 1, r = R;  // the top is in
    while (L - it.pos[static_cast<std::size_t>(q)] - r > 0) {
      if (q < lo || q >= hi) {
        // A walk at q with r to leave out meets, at p, only r - (nodes from q to p)..r.
        if (q < lo1 || q >= hi1) {
          sw.Load(states[static_cast<std::size_t>((I - 1 - q) / B)]);
          hi1 = sw.q;
          lo1 = q;
          sw.enter = q;
          sw.want = r;
          inner.clear();
          sw.To(lo1, none, b, [&] {
            inner.emplace_back();
            sw.Save(inner.back());
          });
        }
        sw.Load(inner[static_cast<std::size_t>((hi1 - 1 - q) / b)]);
        hi = sw.q;
        lo = q;
        sw.enter = q;
        sw.want = r;
        Place(lo, hi);
        sw.To(lo, bitsOf, 0, [] {});
      }
      const Bits bits = bitsOf(q);
      const std::size_t Q = static_cast<std::size_t>(q);
      if (it.IsRun(q)) {
        int taken = 0;
        std::memcpy(&taken, bits.at + 4 * static_cast<std::size_t>(r - bits.lo), sizeof taken);
        for (int i = 0; i < taken; ++i) piece.push_back(view.Node(it.at[Q] + i));
        r -= it.size[Q] - taken;
        ++q;
      } else if ((bits.at[(r >> 3) - bits.kb] >> (r & 7) & 1) != 0) {
        piece.push_back(view.Node(it.at[Q]));
        ++q;
      } else {
        r -= it.size[Q];
        q += it.span[Q];
      }
    }
  });
  common::ThrowIfStarved(starved);
  std::sort(piece.begin(), piece.end());
  return piece;
}

}  // namespace

double PieceBytes(int L, double choiceBytes) {
  // The walk's positions (28 bytes each), two rows and the rows of the
  // ends still to pass, a slice's cells each, and the choices or the states.
  const double W = std::min<double>(P, L - P + 1.0) + 2 * kRowPad;
  const double rows = (2 * std::log2(L + 1.0) + 8 + 2 * 64) * 4 * W;
  const double states = 4 * std::pow(static_cast<double>(L) * W, 2.0 / 3) + choiceBytes;
  return 28.0 * (L + 1) + rows + states;
}

Walk WalkOf(const Tree& tree, const Answer& answer) {
  Walk w;
  if (answer.top == 0) return w;
  // Light children in increasing order, the heavy one last.
  std::vector<int> todo{answer.top};
  while (!todo.empty()) {
    const int u = todo.back();
    todo.pop_back();
    w.node.push_back(u);
    w.size.push_back(nr[u]);
    w.single.push_back(Single(u));
    if (tree.heavy[u] != 0) todo.push_back(tree.heavy[u]);
    const std::size_t mark = todo.size();
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
      if (c != tree.heavy[u]) todo.push_back(c);
    }
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(mark), todo.end());
  }
  return w;
}

std::vector<int> Piece(const Layout& lay, int at, const Answer& answer, common::Team& team,
                       void (*tick)(double, double), bool wide, const Split& split) {
  return Find(LayoutView{lay}, at, answer, team, tick, wide, split);
}

std::vector<int> Piece(const Walk& walk, const Answer& answer, common::Team& team,
                       void (*tick)(double, double), bool wide, const Split& split) {
  if (walk.node.empty()) return {};
  return Find(WalkView{walk}, 0, answer, team, tick, wide, split);
}

}  // namespace tulm
