// Piece's sweep and walk, as docs/design.md tells. In the walk's order a
// piece is a path through the positions: at q take q (go on to q + 1) or
// leave its subtree out (go on past it). Counted by the nodes r still to be
// left out from q on, g(q, r) = min(g(q + 1, r) + w(q), g(past q, r - size))
// with w a node's single cut less 2: taking keeps r, so a row is made in
// place, and it holds only the r the walk can meet at q (at most R = L - P,
// and low enough to leave room for q's ancestors).
// Needs: the answer's top and cut; positions in a view of the layout or of
// the plan's walk.
// Time: the sweep's steps, each its row's width. Memory: the walk's tables,
// checked as they grow, then SweepBytes, checked before the sweep.
// Threads: a step over a long row goes in slices, each a task.
#include "tulm/piece/piece.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#if TREES_GCC_X86
#include <immintrin.h>
#endif

#include "common/room.h"
#include "common/tasks.h"
#include "tulm/piece/descend.h"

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
constexpr std::size_t kTextShared = 1 << 16;  // a line of this many nodes is written on the team

// The walk's positions: a node, or a run of k >= kRunLeaves sibling leaves
// of one single cut, their view positions consecutive. Nodes deeper than
// P - 1 below the top are left out of the walk (no piece reaches them), and
// a node P - 1 deep is a leaf of it.
struct Items {
  std::vector<int> size;   // nodes of the position's subtree in the walk (a run: its leaves)
  std::vector<int> span;   // positions of its subtree (a run: 1)
  std::vector<int> depth;  // below the top
  std::vector<int> w;      // single cut less 2 (a run: each leaf's)
  std::vector<int> where;  // in the view (a run: its first leaf)
  std::vector<int> pos;    // nodes before it in the walk; one more entry, for the end
  std::vector<int> last;   // for an end e: the lowest q past whose subtree (span > 1) e is, else -1
};

int PositionCount(const Items& it) { return static_cast<int>(it.size.size()); }

bool IsRun(const Items& it, int q) {
  return it.span[static_cast<std::size_t>(q)] == 1 && it.size[static_cast<std::size_t>(q)] > 1;
}

// The walk's tables, by their capacity, with last as ends entries.
double PositionBytes(const Items& it, double ends) {
  double bytes = 4.0 * ends;
  for (const std::vector<int>* v : {&it.size, &it.span, &it.depth, &it.w, &it.where, &it.pos}) {
    bytes += 4.0 * static_cast<double>(v->capacity());
  }
  return bytes;
}

// A node of the walk whose children are still to be laid out: its
// position, its view position, its next child, the nodes before it.
struct OpenNode {
  int item, x, next, nodes;
};

// What the walk takes while it lays its positions out: what the caller
// holds, its tables and the stack of open nodes. Each grows as push_back
// grows it, to twice its capacity, and while it moves its old cells are
// held with the new ones: the need is checked before.
struct WalkRoom {
  double held;
  double asked = held;  // the need checked last
  std::vector<OpenNode> open{};
};

// need checked, and kept as the need a table that cannot be had is refused with.
void Ask(WalkRoom& room, double need) {
  room.asked = need;
  NeedForPiece(need);
}

// The six tables grown to twice their capacity, once that is checked.
void GrowPositions(Items& it, WalkRoom& room) {
  const std::size_t had = it.size.capacity(), grown = std::max<std::size_t>(1, 2 * had);
  Ask(room,
      room.held + 4.0 * (6.0 * grown + had) + 16.0 * static_cast<double>(room.open.capacity()));
  for (std::vector<int>* v : {&it.size, &it.span, &it.depth, &it.w, &it.where, &it.pos}) {
    v->reserve(grown);
  }
}

// node onto the stack of open nodes, its growth checked first.
void OpenAt(WalkRoom& room, const Items& it, OpenNode node) {
  const std::size_t had = room.open.capacity();
  if (room.open.size() == had) {
    const std::size_t grown = std::max<std::size_t>(1, 2 * had);
    Ask(room, room.held + PositionBytes(it, 0) + 16.0 * static_cast<double>(grown + had));
    room.open.reserve(grown);
  }
  room.open.push_back(node);
}

// A position of one node (its size and span set later for a node with
// children); its index.
int AddPosition(Items& it, WalkRoom& room, int where, int d, int cost, int nodes) {
  if (it.size.size() == it.size.capacity()) GrowPositions(it, room);
  it.size.push_back(1);
  it.span.push_back(1);
  it.depth.push_back(d);
  it.w.push_back(cost);
  it.where.push_back(where);
  it.pos.push_back(nodes);
  return PositionCount(it) - 1;
}

// The layout's subtree in the walk's order: a node's light children, then
// its heavy child.
struct LayoutView {
  const Layout& lay;
};
int Size(const LayoutView& v, int x) { return v.lay.size[static_cast<std::size_t>(x)]; }
int Single(const LayoutView& v, int x) { return v.lay.single[static_cast<std::size_t>(x)]; }
int Node(const LayoutView& v, int x) { return v.lay.at[static_cast<std::size_t>(x)]; }
int FirstChild(const LayoutView& v, int x) {
  if (Size(v, x) <= 1) return 0;
  const int c = v.lay.FirstLight(x);
  return c != 0 ? c : x + 1;
}
int NextChild(const LayoutView& v, int x, int c) {
  if (c == x + 1) return 0;
  const int d = v.lay.NextLight(x, c);
  return d != 0 ? d : x + 1;
}

// A walk already in its order.
struct WalkView {
  const Preorder& walk;
};
int Size(const WalkView& v, int x) { return v.walk.size[x]; }
int Single(const WalkView& v, int x) { return v.walk.single[x]; }
int Node(const WalkView& v, int x) { return v.walk.node[x]; }
int FirstChild(const WalkView& v, int x) { return Size(v, x) > 1 ? x + 1 : 0; }
int NextChild(const WalkView& v, int x, int c) {
  return c + Size(v, c) < x + Size(v, x) ? c + Size(v, c) : 0;
}

// The walk's positions from top, depth first, at most deepest deep; room:
// what the caller holds, the need last checked and the stack.
template <class View>
Items WalkPositions(const View& view, int top, int deepest, WalkRoom& room) {
  Items it;
  std::vector<OpenNode>& open = room.open;
  int nodes = 1;
  AddPosition(it, room, top, 0, Single(view, top) - 2, 0);
  if (deepest > 0 && FirstChild(view, top) != 0)
    OpenAt(room, it, OpenNode{0, top, FirstChild(view, top), 0});
  while (!open.empty()) {
    const OpenNode f = open.back();
    const int c = f.next;
    if (c == 0) {
      it.size[static_cast<std::size_t>(f.item)] = nodes - f.nodes;
      it.span[static_cast<std::size_t>(f.item)] = PositionCount(it) - f.item;
      open.pop_back();
      continue;
    }
    const int d = it.depth[static_cast<std::size_t>(f.item)] + 1;
    const auto Leaf = [&](int x) { return d == deepest || Size(view, x) == 1; };
    if (Leaf(c)) {
      int k = 1, e = NextChild(view, f.x, c);
      while (e == c + k && Leaf(e) && Single(view, e) == Single(view, c)) {
        ++k;
        e = NextChild(view, f.x, e);
      }
      if (k >= kRunLeaves) {
        const int q = AddPosition(it, room, c, d, Single(view, c) - 2, nodes);
        it.size[static_cast<std::size_t>(q)] = k;
        nodes += k;
      } else {
        for (int i = 0; i < k; ++i) {
          AddPosition(it, room, c + i, d, Single(view, c + i) - 2, nodes++);
        }
      }
      open.back().next = e;
    } else {
      const int q = AddPosition(it, room, c, d, Single(view, c) - 2, nodes++);
      open.back().next = NextChild(view, f.x, c);
      OpenAt(room, it, OpenNode{q, c, FirstChild(view, c), nodes - 1});
    }
  }
  // The end's entry: pos alone may grow.
  if (it.pos.size() == it.pos.capacity()) {
    Ask(room, room.held + PositionBytes(it, 0) + 8.0 * static_cast<double>(it.pos.capacity()) +
                  16.0 * static_cast<double>(open.capacity()));
  }
  it.pos.push_back(nodes);
  std::vector<OpenNode>().swap(open);
  return it;
}

// For each end e of a subtree, the lowest position whose subtree ends there.
void MarkEnds(Items& it) {
  const int I = PositionCount(it);
  it.last.assign(static_cast<std::size_t>(I) + 1, -1);
  for (int q = I - 1; q >= 1; --q) {  // the lowest position past whose subtree e is wins
    const int span = it.span[static_cast<std::size_t>(q)];
    if (span > 1) it.last[static_cast<std::size_t>(q + span)] = q;
  }
}

// A row: g(q, r) for r in lo..hi, at cells[r + RowOff(row)].
struct SweepRow {
  int lo = 0, hi = -1;
  std::vector<Cost> cells;
};
std::ptrdiff_t RowOff(const SweepRow& row) { return kRowPad - row.lo; }
Cost& SweepCell(SweepRow& row, int r) {
  return row.cells[static_cast<std::size_t>(r + RowOff(row))];
}
// Room for r in l..h; what the row held is left as it was.
void Fit(SweepRow& row, int l, int h) {
  row.lo = l;
  row.hi = h;
  const std::size_t need = static_cast<std::size_t>(std::max(0, h - l + 1)) + 2 * kRowPad;
  if (row.cells.size() < need) row.cells.resize(need);
}
using SharedRow = std::shared_ptr<SweepRow>;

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
// The operands of a step, as StepPlain takes them.
struct StepArgs {
  Cost* row;
  std::ptrdiff_t rOff;
  const Cost* src;
  std::ptrdiff_t sOff;
  int size;
  Cost w;
  int takeHi, lo, hi;
  std::uint8_t* bits;
  std::ptrdiff_t kb;
  int own;
};

// Block k of eight r at an edge: some of its r are out of lo..hi, cannot be
// taken or cannot be left out, so each goes through a mask.
TREES_AVX2 TREES_INLINE void StepEdge(const StepArgs& s, int k) {
  const __m256i lift = _mm256_set1_epi32(s.w), far = _mm256_set1_epi32(kFar);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int r0 = k << 3;
  __m256i* to = reinterpret_cast<__m256i*>(s.row + r0 + s.rOff);
  const __m256i old = _mm256_loadu_si256(to);
  const __m256i taken = _mm256_add_epi32(old, lift);
  const __m256i r = _mm256_add_epi32(_mm256_set1_epi32(r0), lane);
  const __m256i canSkip = _mm256_cmpgt_epi32(r, _mm256_set1_epi32(s.size - 1));
  __m256i b = far;  // lanes below size read nothing: they may lie before the row
  if (r0 >= s.size) {
    b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.src + r0 + s.sOff));
  } else if (r0 + 7 >= s.size) {
    b = _mm256_maskload_epi32(s.src + r0 + s.sOff, canSkip);
  }
  const __m256i canTake = _mm256_cmpgt_epi32(_mm256_set1_epi32(s.takeHi + 1), r);
  const __m256i in = _mm256_and_si256(_mm256_cmpgt_epi32(r, _mm256_set1_epi32(s.lo - 1)),
                                      _mm256_cmpgt_epi32(_mm256_set1_epi32(s.hi + 1), r));
  const __m256i ta = _mm256_blendv_epi8(far, taken, canTake);
  const __m256i sb = _mm256_blendv_epi8(far, b, canSkip);
  const __m256i yes = _mm256_andnot_si256(_mm256_cmpgt_epi32(ta, sb), canTake);
  const __m256i val = _mm256_blendv_epi8(sb, ta, yes);
  _mm256_storeu_si256(to, _mm256_blendv_epi8(old, val, in));
  if (s.bits != nullptr && r0 + 7 >= s.own) {
    s.bits[k - s.kb] = static_cast<std::uint8_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(yes, in))));
  }
}

// Block k whole, able to be taken and left out: the less of the two, and
// with bits its choices.
template <bool kChoices>
TREES_AVX2 TREES_INLINE void StepWhole(const StepArgs& s, int k, __m256i lift) {
  const int r0 = k << 3;
  const __m256i taken = _mm256_add_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.row + r0 + s.rOff)), lift);
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.src + r0 + s.sOff));
  if (kChoices) {
    s.bits[k - s.kb] = static_cast<std::uint8_t>(
        ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(taken, b))));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.row + r0 + s.rOff), _mm256_min_epi32(taken, b));
}

// StepPlain on AVX2, eight r a block, from the top block down: the blocks at
// the edges of lo..hi, of taking and of leaving out go through masks, the
// whole ones between in three plain loops.
TREES_AVX2 void StepWide(Cost* row, std::ptrdiff_t rOff, const Cost* src, std::ptrdiff_t sOff,
                         int size, Cost w, int takeHi, int lo, int hi, std::uint8_t* bits,
                         std::ptrdiff_t kb, int own) {
  if (lo > hi) return;
  const StepArgs s{row, rOff, src, sOff, size, w, takeHi, lo, hi, bits, kb, own};
  const __m256i lift = _mm256_set1_epi32(w);
  // Blocks kIn..kTop are whole: every r in lo..hi and able to be taken;
  // from kBoth up they can be left out too, below kOnly they cannot.
  const int kIn = (lo + 7) >> 3, kTop = ((std::min(hi, takeHi) + 1) >> 3) - 1;
  const int kBoth = (size + 7) >> 3, kOnly = size >> 3;
  int k = hi >> 3;
  for (; k >= lo >> 3 && k > kTop; --k) StepEdge(s, k);
  const int k1 = std::max(kIn, kBoth);
  if (bits != nullptr) {
    for (; k >= k1 && (k << 3) + 7 >= own; --k) StepWhole<true>(s, k, lift);
  }
  for (; k >= k1; --k) StepWhole<false>(s, k, lift);
  for (; k >= lo >> 3 && k >= kOnly; --k) StepEdge(s, k);  // the block where leaving out starts
  // Below size: taking only, the same lift for all.
  for (; k >= kIn; --k) {
    const int r0 = k << 3;
    __m256i* to = reinterpret_cast<__m256i*>(row + r0 + rOff);
    _mm256_storeu_si256(to, _mm256_add_epi32(_mm256_loadu_si256(to), lift));
    if (bits != nullptr && r0 + 7 >= own) bits[k - kb] = 0xff;
  }
  for (; k >= lo >> 3; --k) StepEdge(s, k);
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
  std::vector<std::pair<int, SharedRow>> ends;
};

// Where the choices of a position go: bytes[(r >> 3) - kb] at a node, four
// bytes at bytes + 4 (r - lo) at a run; null for none.
struct Bits {
  std::uint8_t* bytes = nullptr;
  std::ptrdiff_t kb = 0;
  int lo = 0;
};

// What a slice of a run keeps from one run to the next.
struct SliceRoom {
  std::vector<Cost> buf;
  std::vector<std::pair<int, SweepRow>> mine;  // the ends the slice made, nearest last
  std::size_t live = 0;                        // of them
};

// The sweep from the walk's end back towards its top: its positions, the row
// g(q) it stands at, and the rows of the ends of subtrees still to pass.
struct Sweep {
  const Items& it;
  int I, L, deepest, R;  // positions, nodes, nodes to take besides the top, to leave out
  int threads;           // the team's, in the sweep's region
  const Split& split;
  bool wide;
  void (*tick)(double, double) = nullptr;
  double scale = 1;  // the top's subtree's nodes a position of the walk stands for
  long long swept = 0;
  std::vector<Cost> cur[2]{};  // g(q, r) at cur[now][r + kRowPad] for r in lo..hi
  int now = 0, q = 0, lo = 0, hi = -1;
  std::vector<std::pair<int, SharedRow>> ends{};
  std::vector<std::vector<Cost>> spare{};          // the cells of rows no one needs any more
  std::vector<SliceRoom> rooms{};                  // one a slice
  std::vector<std::pair<long long, int>> queue{};  // room for StepRun
  common::Tasks tasks{};                           // the slices of a run
  // When want >= 0, only the r a walk standing at enter with want nodes
  // still to leave out can meet: want - (nodes from enter to p)..want at p.
  int enter = 0, want = -1;
};

int Pos(const Sweep& sw, int p) { return sw.it.pos[static_cast<std::size_t>(p)]; }

// The r the walk can meet at p (below I): what leaves enough for p's
// ancestors below the top, at most R, and no more than there is.
int Lo(const Sweep& sw, int p) {
  int l =
      std::max(0, sw.L - Pos(sw, p) - sw.deepest + sw.it.depth[static_cast<std::size_t>(p)] - 1);
  if (sw.want >= 0) l = std::max(l, sw.want - (Pos(sw, p) - Pos(sw, sw.enter)));
  return l;
}
int Hi(const Sweep& sw, int p) {
  return sw.want >= 0 ? std::min({sw.R, sw.L - Pos(sw, p), sw.want})
                      : std::min(sw.R, sw.L - Pos(sw, p));
}
int LastOf(const Sweep& sw, int e) { return sw.it.last[static_cast<std::size_t>(e)]; }

SharedRow NewRow(Sweep& sw, int l, int h) {
  auto row = std::make_shared<SweepRow>();
  if (!sw.spare.empty()) {
    row->cells = std::move(sw.spare.back());
    sw.spare.pop_back();
  }
  Fit(*row, l, h);
  return row;
}

void DropRow(Sweep& sw, SharedRow& row) {
  if (row != nullptr && row.use_count() == 1) sw.spare.push_back(std::move(row->cells));
  row.reset();
}

void PopEnd(Sweep& sw) {
  DropRow(sw, sw.ends.back().second);
  sw.ends.pop_back();
}

// The row at q, kept as an end for the positions whose subtrees end there.
void PushEnd(Sweep& sw) {
  SharedRow row = NewRow(sw, sw.lo, sw.hi);
  if (sw.hi >= sw.lo) {
    std::copy(&sw.cur[sw.now][kRowPad + sw.lo], &sw.cur[sw.now][kRowPad + sw.hi] + 1,
              &SweepCell(*row, sw.lo));
  }
  sw.ends.emplace_back(sw.q, std::move(row));
}

void TickSwept(Sweep& sw, int steps) {
  sw.swept += steps;
  if (sw.tick != nullptr && sw.swept / kTickSteps != (sw.swept - steps) / kTickSteps) {
    sw.tick(std::min<double>(static_cast<double>(sw.swept), sw.I) * sw.scale, sw.I * sw.scale);
  }
}

// The step at node p for r in nlo..nhi, as StepPlain says.
void StepCells(const Sweep& sw, Cost* row, std::ptrdiff_t rOff, const Cost* src,
               std::ptrdiff_t sOff, int p, int nlo, int nhi, const Bits& b, int own) {
  const std::size_t x = static_cast<std::size_t>(p);
  const int size = sw.it.size[x];
  if (nlo > nhi) return;
  const Cost w = sw.it.w[x];
  const int takeHi = sw.L - Pos(sw, p) - 1;
  common::Dispatch(
      sw.wide,
      [&]() TREES_INLINE_BODY {
        StepWide(row, rOff, src, sOff, size, w, takeHi, nlo, nhi, b.bytes, b.kb, own);
      },
      [&]() TREES_INLINE_BODY {
        StepPlain(row, rOff, src, sOff, size, w, takeHi, nlo, nhi, b.bytes, b.kb, own);
      });
}

// The sweep at the walk's end: g(I, 0) = 0.
void StartSweep(Sweep& sw) {
  sw.q = sw.I;
  sw.lo = sw.hi = 0;
  sw.now = 0;
  sw.cur[0][kRowPad] = 0;
  while (!sw.ends.empty()) PopEnd(sw);
  if (LastOf(sw, sw.I) >= 0) PushEnd(sw);
}

void SaveState(const Sweep& sw, State& s) {
  s.q = sw.q;
  s.lo = sw.lo;
  s.hi = sw.hi;
  s.cells.clear();
  if (sw.hi >= sw.lo)
    s.cells.assign(&sw.cur[sw.now][kRowPad + sw.lo], &sw.cur[sw.now][kRowPad + sw.hi] + 1);
  s.ends = sw.ends;
}

void LoadState(Sweep& sw, const State& s) {
  sw.q = s.q;
  sw.lo = s.lo;
  sw.hi = s.hi;
  std::copy(s.cells.begin(), s.cells.end(), sw.cur[sw.now].begin() + kRowPad + sw.lo);
  while (!sw.ends.empty()) PopEnd(sw);
  sw.ends = s.ends;
}

// One step back, to g(q - 1), on this thread.
void StepBack(Sweep& sw, const Bits& b) {
  const int p = sw.q - 1;
  const int size = sw.it.size[static_cast<std::size_t>(p)];
  const int nlo = Lo(sw, p), nhi = Hi(sw, p);
  Cost* row = sw.cur[sw.now].data();
  if (IsRun(sw.it, p)) {
    if (nlo <= nhi) {
      StepRun(row, kRowPad, size, sw.it.w[static_cast<std::size_t>(p)], sw.lo, sw.hi, nlo, nhi,
              b.bytes, sw.queue);
    }
  } else if (size == 1) {
    StepCells(sw, row, kRowPad, row, kRowPad - 1, p, nlo, nhi, b, nlo);
  } else if (nlo <= nhi) {
    const SweepRow& from = *sw.ends.back().second;  // the end of p's subtree
    StepCells(sw, row, kRowPad, from.cells.data(), RowOff(from) - size, p, nlo, nhi, b, nlo);
  }
  sw.lo = nlo;
  sw.hi = nhi;
  sw.q = p;
  while (!sw.ends.empty() && LastOf(sw, sw.ends.back().first) == p) PopEnd(sw);
  if (LastOf(sw, p) >= 0) PushEnd(sw);
  TickSwept(sw, 1);
}

// The slice x0..x1 - 1 of a run from top down to b: it makes, at p, the r
// from x0 - (p - b) up, in cells of its own.
template <class BitsOf>
void SliceBack(Sweep& sw, SliceRoom& room, int top, int b, int x0, int x1, int own,
               const std::vector<SharedRow>& kept, int next, const BitsOf& bitsOf) {
  const int base = x0 - (top + 1 - b);  // the lowest r the slice ever needs
  const std::size_t need = static_cast<std::size_t>(x1 - base) + 2 * kRowPad;
  if (room.buf.size() < need) room.buf.resize(need);
  Cost* buf = room.buf.data();
  const std::ptrdiff_t off = kRowPad - base;
  for (int r = std::max(sw.lo, base); r <= std::min(sw.hi, x1 - 1); ++r) {
    buf[r + off] = sw.cur[sw.now][static_cast<std::size_t>(r + kRowPad)];
  }
  room.live = 0;
  std::size_t shared = sw.ends.size();  // ends[0..shared) still to be passed
  for (int p = top; p >= b; --p) {
    const int size = sw.it.size[static_cast<std::size_t>(p)];
    const int span = sw.it.span[static_cast<std::size_t>(p)];
    const int nlo = std::max(Lo(sw, p), x0 - (p - b)), nhi = std::min(Hi(sw, p), x1 - 1);
    const Bits bits = bitsOf(p);
    if (size == 1) {
      StepCells(sw, buf, off, buf, off - 1, p, nlo, nhi, bits, own);
    } else if (nlo <= nhi) {
      const SweepRow& from =
          p + span <= top ? room.mine[room.live - 1].second : *sw.ends[shared - 1].second;
      StepCells(sw, buf, off, from.cells.data(), RowOff(from) - size, p, nlo, nhi, bits, own);
    }
    while (room.live > 0 && LastOf(sw, room.mine[room.live - 1].first) == p) --room.live;
    if (room.live == 0) {
      while (shared > 0 && LastOf(sw, sw.ends[shared - 1].first) == p) --shared;
    }
    if (LastOf(sw, p) >= 0) {
      if (room.mine.size() == room.live) room.mine.emplace_back();
      auto& [e, row] = room.mine[room.live++];
      e = p;
      Fit(row, nlo, nhi);
      for (int r = nlo; r <= nhi; ++r) SweepCell(row, r) = buf[r + off];
      if (SweepRow* whole = kept[static_cast<std::size_t>(p - b)].get()) {
        for (int r = std::max(nlo, x0); r <= nhi; ++r) SweepCell(*whole, r) = buf[r + off];
      }
    }
  }
  std::vector<Cost>& out = sw.cur[next];
  for (int r = std::max(Lo(sw, b), x0); r <= std::min(Hi(sw, b), x1 - 1); ++r) {
    out[static_cast<std::size_t>(r + kRowPad)] = buf[r + off];
  }
}

// Steps back from top = q - 1 down to b in one go (no run of leaves among
// them), in slices of r, each a task; bitsOf(p) says where the choices of
// p go.
template <class BitsOf>
void RunBack(Sweep& sw, int b, int slices, const BitsOf& bitsOf) {
  const int top = sw.q - 1;
  const int U0 = std::min(sw.lo, Lo(sw, top)), U1 = std::max(sw.hi, Hi(sw, b));
  std::vector<int> X(static_cast<std::size_t>(slices) + 1);
  X[0] = U0;
  X[static_cast<std::size_t>(slices)] = U1 + 1;
  for (int j = 1; j < slices; ++j) {
    const int x = U0 + static_cast<int>(static_cast<long long>(U1 - U0 + 1) * j / slices);
    X[static_cast<std::size_t>(j)] = std::max(X[static_cast<std::size_t>(j) - 1], x & ~7);
  }
  // The rows of the ends in top..b that later positions need, whole.
  std::vector<SharedRow> kept(static_cast<std::size_t>(top - b) + 1);
  for (int e = b; e <= top; ++e) {
    if (LastOf(sw, e) >= 0 && LastOf(sw, e) < b) {
      kept[static_cast<std::size_t>(e - b)] = NewRow(sw, Lo(sw, e), Hi(sw, e));
    }
  }
  const int next = 1 - sw.now;
  if (sw.cur[next].size() < sw.cur[sw.now].size()) sw.cur[next].assign(sw.cur[sw.now].size(), 0);
  for (int j = 0; j < slices; ++j) {
    const int x0 = X[static_cast<std::size_t>(j)], x1 = X[static_cast<std::size_t>(j) + 1];
    if (x0 >= x1) continue;
    SliceRoom* room = &sw.rooms[static_cast<std::size_t>(j)];
    const int own = j == 0 ? INT_MIN : x0;
    const std::vector<SharedRow>* keep = &kept;
    const BitsOf* bits = &bitsOf;
    Sweep* s = &sw;
    common::AddTask(sw.tasks,
                    [=] { SliceBack(*s, *room, top, b, x0, x1, own, *keep, next, *bits); });
  }
  common::WaitTasks(sw.tasks);
  // The stack of ends as the steps leave it.
  for (int p = top; p >= b; --p) {
    while (!sw.ends.empty() && LastOf(sw, sw.ends.back().first) == p) PopEnd(sw);
    if (LastOf(sw, p) >= 0) sw.ends.emplace_back(p, kept[static_cast<std::size_t>(p - b)]);
  }
  sw.now = next;
  sw.q = b;
  sw.lo = Lo(sw, b);
  sw.hi = Hi(sw, b);
  TickSwept(sw, top - b + 1);
}

// The slices a step over width cells goes in: 1 for one thread.
int SlicesOf(const Sweep& sw, int width) {
  const int slices = std::min(sw.threads, width / std::max(1, sw.split.sweepCells));
  return slices < 2 ? 1 : slices;
}

// Sweeps back to position stop (>= 1), in runs where the rows are long;
// bitsOf(p) says where the choices of p go. When every > 0, calls save()
// at each position q with (I - q) % every == 0 on the way (not at stop).
template <class BitsOf, class Save>
void SweepTo(Sweep& sw, int stop, const BitsOf& bitsOf, int every, const Save& save) {
  while (sw.q > stop) {
    if (every > 0 && (sw.I - sw.q) % every == 0) save();
    const int p = sw.q - 1;
    const int width = std::max(Hi(sw, p) - Lo(sw, p) + 1, sw.hi - sw.lo + 1);
    const int slices = SlicesOf(sw, width);
    if (slices == 1 || IsRun(sw.it, p)) {
      StepBack(sw, bitsOf(p));
      continue;
    }
    int b = std::max(stop, p - std::max(1, width / slices / std::max(1, sw.split.ghostDiv)) + 1);
    if (every > 0) b = std::max(b, sw.I - ((sw.I - sw.q) / every + 1) * every);
    for (int x = p - 1; x >= b; --x) {
      if (IsRun(sw.it, x)) {
        b = x + 1;
        break;
      }
    }
    RunBack(sw, b, slices, bitsOf);
  }
}

// Bytes of choices for positions lo..hi - 1 (their bytes start at
// (*offsets)[p - lo] when offsets is given).
std::size_t ChoiceBytes(const Sweep& sw, int lo, int hi, std::vector<std::uint32_t>* offsets) {
  std::size_t bytes = 0;
  for (int p = lo; p < hi; ++p) {
    if (offsets != nullptr)
      (*offsets)[static_cast<std::size_t>(p - lo)] = static_cast<std::uint32_t>(bytes);
    const int l = Lo(sw, p), h = Hi(sw, p);
    if (h < l) continue;
    bytes += IsRun(sw.it, p) ? 4 * static_cast<std::size_t>(h - l + 1)
                             : static_cast<std::size_t>((h >> 3) - (l >> 3) + 1);
  }
  return bytes;
}

// Positions between two states kept, when the choices do not fit, and
// between two states kept in a stretch swept again (B a multiple of b).
// The states take about 4 I W / B bytes (W the mean row width); sweeping a
// stretch again costs B * B / 2 steps and keeps its own states, of rows at
// most B wide, every b positions; a part of b positions swept a third time
// keeps b * b / 16 bytes of choices. So the walk costs I (B + b) / 2 steps.
void Stretches(int I, double W, int& B, int& b) {
  B = std::max(64, static_cast<int>(std::cbrt(24.0 * I * W)));
  b = std::max(64, static_cast<int>(std::cbrt(32.0 * B * B)));
  B = std::max(b, B / b * b);
}

// How the sweep keeps what the walk reads: every choice at once (direct),
// or its states every B positions, a stretch's every b.
struct ChoicePlan {
  bool direct = true;
  int B = 0, b = 0;
};

ChoicePlan ChoicePlanOf(const Sweep& sw, const Split& split) {
  ChoicePlan k;
  k.B = k.b = sw.I;
  k.direct = static_cast<double>(ChoiceBytes(sw, 1, sw.I, nullptr)) <= split.choiceBytes;
  if (k.direct) return k;
  double width = 0;
  for (int p = 1; p < sw.I; ++p) width += std::max(0, Hi(sw, p) - Lo(sw, p) + 1);
  Stretches(sw.I, width / std::max(1, sw.I - 1), k.B, k.b);
  if (split.stretch > 0) {
    k.b = std::max(1, split.stretch / 4);
    k.B = std::max(1, split.stretch / k.b) * k.b;
  }
  return k;
}

// Bytes the sweep and the walk take from the start of the sweep on, at
// most: two rows; the choices (when direct: all of them) or the states every
// k.B positions with every end row one of them holds, a stretch's inner
// states and a part's choices, whose rows are no wider than the stretch's
// nodes; the rows of the ends alive at once (with their spares); and a run's
// slices, their cells and ghosts and the ends they make.
double SweepBytes(const Sweep& sw, const ChoicePlan& k) {
  const auto Width = [&](int p) { return std::max(0, Hi(sw, p) - Lo(sw, p) + 1) + 2 * kRowPad; };
  double widest = 1;
  for (int p = 1; p < sw.I; ++p) widest = std::max<double>(widest, Width(p));
  double bytes = 2 * 4.0 * (sw.R + 1 + 2 * kRowPad) + 4.0 * widest * (2.5 + 0.5 * sw.threads);
  // The stack of ends as the first sweep leaves it, position by position:
  // the most cells it holds at once, and (not direct) those a state keeps.
  std::vector<int> stack;
  std::vector<char> held(static_cast<std::size_t>(sw.I) + 1, 0);
  double live = 0, most = 0, kept = 0;
  const auto Push = [&](int e) {
    stack.push_back(e);
    live += Width(std::min(e, sw.I - 1));
    most = std::max(most, live);
  };
  if (LastOf(sw, sw.I) >= 0) Push(sw.I);
  for (int q = sw.I; q >= 1; --q) {
    if (!k.direct && (sw.I - q) % k.B == 0) {
      kept += Width(std::min(q, sw.I - 1));
      for (int e : stack) {
        if (held[static_cast<std::size_t>(e)] == 0) kept += Width(std::min(e, sw.I - 1));
        held[static_cast<std::size_t>(e)] = 1;
      }
    }
    if (q == 1) break;
    const int p = q - 1;
    while (!stack.empty() && LastOf(sw, stack.back()) == p) {
      live -= Width(std::min(stack.back(), sw.I - 1));
      stack.pop_back();
    }
    if (LastOf(sw, p) >= 0) Push(p);
  }
  bytes += 4.0 * (2 * most + kept);
  if (k.direct) return bytes + 1.0 * ChoiceBytes(sw, 1, sw.I, nullptr) + 4.0 * sw.I + 8;
  double nodes = 0;  // the most nodes in a stretch: its rows are no wider
  for (int q = 1; q < sw.I; q += k.B) {
    nodes = std::max<double>(nodes, Pos(sw, std::min(sw.I, q + k.B)) - Pos(sw, q));
  }
  const double inner = std::min(widest, nodes + 2 * kRowPad);
  bytes += 4.0 * inner * (2.0 * k.B / k.b + 2 + 2 * std::log2(sw.I + 1.0));
  return bytes + k.b * (inner / 8 + 2) + 4.0 * k.b + 8;
}

// The choices the walk reads: those of positions lo..hi - 1, the bytes of p
// from bytes[offset[p - lo]]: all of them when direct, else those of a part
// of a stretch swept a third time from the state at hi.
struct Choices {
  int lo = 1, hi = 1;
  std::vector<std::uint32_t> offset;
  std::vector<std::uint8_t> bytes;
};

void PlaceChoices(const Sweep& sw, Choices& c, int lo, int hi) {
  c.lo = lo;
  c.hi = hi;
  c.offset.assign(static_cast<std::size_t>(hi - lo) + 1, 0);
  const std::size_t count = ChoiceBytes(sw, lo, hi, &c.offset);
  c.bytes.assign(count + 8, 0);
}

Bits BitsAt(const Sweep& sw, Choices& c, int p) {
  const int l = Lo(sw, p);
  return Bits{c.bytes.data() + c.offset[static_cast<std::size_t>(p - c.lo)], l >> 3, l};
}

// The sweep's states every k.B positions from the end, when not direct.
std::vector<State> SweepSaving(Sweep& sw, int every) {
  std::vector<State> states;
  SweepTo(
      sw, 1, [](int) { return Bits{}; }, every,
      [&] {
        states.emplace_back();
        SaveState(sw, states.back());
      });
  return states;
}

// Makes the choices of positions q.. up to the next state, for a walk at q
// with r nodes still to leave out: the stretch's states again when q lies
// outside the stretch swept last (lo1..hi1 - 1), then the part of it from
// q swept a third time with choices.
void SweepAgain(Sweep& sw, const ChoicePlan& k, const std::vector<State>& states,
                std::vector<State>& inner, int& lo1, int& hi1, int q, int r, Choices& c) {
  if (q < lo1 || q >= hi1) {
    LoadState(sw, states[static_cast<std::size_t>((sw.I - 1 - q) / k.B)]);
    hi1 = sw.q;
    lo1 = q;
    sw.enter = q;
    sw.want = r;
    inner.clear();
    SweepTo(
        sw, lo1, [](int) { return Bits{}; }, k.b,
        [&] {
          inner.emplace_back();
          SaveState(sw, inner.back());
        });
  }
  LoadState(sw, inner[static_cast<std::size_t>((hi1 - 1 - q) / k.b)]);
  const int hi = sw.q;
  sw.enter = q;
  sw.want = r;
  PlaceChoices(sw, c, q, hi);
  SweepTo(
      sw, q, [&](int p) { return BitsAt(sw, c, p); }, 0, [] {});
}

// The walk from the top: at each position it takes the node when the
// choices say taking is as good, else leaves its subtree out; the nodes
// taken go to piece. Returns their single cuts less 2, added up.
template <class View>
long long WalkDown(Sweep& sw, const View& view, const ChoicePlan& k,
                   const std::vector<State>& states, Choices& c, std::vector<int>& piece) {
  long long cost = 0;
  const Items& it = sw.it;
  std::vector<State> inner;  // in the stretch lo1..hi1 - 1 swept again: at hi1, hi1 - b, ...
  int lo1 = 1, hi1 = 1;
  int q = 1, r = sw.R;  // the top is in
  while (sw.L - it.pos[static_cast<std::size_t>(q)] - r > 0) {
    if (q < c.lo || q >= c.hi) SweepAgain(sw, k, states, inner, lo1, hi1, q, r, c);
    const Bits bits = BitsAt(sw, c, q);
    const std::size_t Q = static_cast<std::size_t>(q);
    if (IsRun(it, q)) {
      int taken = 0;
      std::memcpy(&taken, bits.bytes + 4 * static_cast<std::size_t>(r - bits.lo), sizeof taken);
      for (int i = 0; i < taken; ++i) piece.push_back(Node(view, it.where[Q] + i));
      cost += static_cast<long long>(taken) * it.w[Q];
      r -= it.size[Q] - taken;
      ++q;
    } else if ((bits.bytes[(r >> 3) - bits.kb] >> (r & 7) & 1) != 0) {
      piece.push_back(Node(view, it.where[Q]));
      cost += it.w[Q];
      ++q;
    } else {
      r -= it.size[Q];
      q += it.span[Q];
    }
  }
  return cost;
}

// make(), whose needs are checked as it goes (the last one in asked); a
// table it cannot have all the same is refused as a check is, with that need.
template <class Make>
auto TakenOrRefused(const double& asked, const Make& make) -> decltype(make()) {
  try {
    return make();
  } catch (const NoRoomForPiece&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw NoRoomForPiece("the piece needs " + common::MiB(asked) + " of memory and cannot have it");
  }
}

// The walk's positions below top for a piece of size nodes, their ends
// marked, each need checked before it is taken (held: what the caller
// holds). stack gets what the walk's stack of positions leaves the process
// (16 bytes a level, grown by doubling).
template <class View>
Items LaidWalk(const View& view, int top, int size, double held, double& stack) {
  WalkRoom room{held};
  return TakenOrRefused(room.asked, [&] {
    Items it = WalkPositions(view, top, size - 1, room);
    int deepest = 0;
    for (int d : it.depth) deepest = std::max(deepest, d);
    stack = 24.0 * (deepest + 1);
    Ask(room, held + PositionBytes(it, PositionCount(it) + 1.0) + stack);
    MarkEnds(it);
    return it;
  });
}

// How the sweep keeps its choices, once all the run takes from here on is
// checked: what the caller holds (held), the walk's positions, the sweep,
// and the stack, or the piece of size nodes put in order (a mark a node) and
// its line, which may lie where the stack lay.
ChoicePlan PlannedSweep(const Sweep& sw, const Split& split, double held, double stack, int size) {
  double asked = held + PositionBytes(sw.it, static_cast<double>(sw.it.last.capacity())) + stack;
  return TakenOrRefused(asked, [&] {
    const ChoicePlan k = ChoicePlanOf(sw, split);
    const double line = 4.0 * size + n / 8.0 + 11.0 * size + 1;
    asked = held + PositionBytes(sw.it, static_cast<double>(sw.it.last.capacity())) +
            SweepBytes(sw, k) + std::max(stack, line);
    NeedForPiece(asked);
    return k;
  });
}

// The sweep back from the walk's end, on threads threads, then the walk
// down from the top, its nodes added to piece; their single cuts less 2,
// added up.
template <class View>
long long SweptPiece(Sweep& sw, const View& view, const ChoicePlan& k, int threads,
                     std::vector<int>& piece) {
  Choices c;
  long long cost = 0;
  std::atomic<bool> starved{false};
#pragma omp parallel num_threads(threads)
#pragma omp single
  common::Keep(starved, [&] {
    // The team this region has, which may be fewer than asked for.
    sw.threads = omp_get_num_threads();
    sw.rooms.resize(static_cast<std::size_t>(sw.threads));
    StartSweep(sw);
    std::vector<State> states;  // the sweep at I, I - B, I - 2B, ... (not when direct)
    if (k.direct) {
      PlaceChoices(sw, c, 1, sw.I);
      SweepTo(
          sw, 1, [&](int p) { return BitsAt(sw, c, p); }, 0, [] {});
    } else {
      states = SweepSaving(sw, k.B);
    }
    cost = WalkDown(sw, view, k, states, c, piece);
  });
  common::ThrowIfStarved(starved);
  return cost;
}

// The least-cut piece of size nodes topped by the node at view position top
// that the walk chooses, and its cut; none when top's subtree is smaller.
template <class View>
Witness PieceFrom(const View& view, int top, int size, double held, common::Team& team,
                  void (*tick)(double, double), bool wide, const Split& split) {
  Witness found;
  if (size < 1 || Size(view, top) < size) return found;
  found.piece.reserve(static_cast<std::size_t>(size));
  found.piece.push_back(Node(view, top));
  found.cut = Single(view, top);
  if (size == 1) return found;
  double stack = 0;
  const Items it = LaidWalk(view, top, size, held, stack);
  const int I = PositionCount(it), R = it.pos.back() - size;
  const double work = static_cast<double>(I) * (std::min(R, size - 1) + 1);
  const int threads = split.taskWork > 0 || work >= kAloneWork ? common::TeamSize(team) : 1;
  Sweep sw{it, I, it.pos.back(), size - 1, R, threads, split, wide};
  sw.tick = tick;
  sw.scale = static_cast<double>(Size(view, top)) / I;
  const ChoicePlan k = PlannedSweep(sw, split, held, stack, size);
  sw.cur[0].assign(static_cast<std::size_t>(R) + 1 + 2 * kRowPad, 0);
  found.cut = static_cast<int>(found.cut + SweptPiece(sw, view, k, threads, found.piece));
  return found;
}

// What the caller holds for the view: the layout's three tables by
// position and the answer's rows, which it gave up but which stay the
// process's; or a walk's tables.
double LayoutBytes(const Layout& lay) { return 16.0 * (lay.reached + 2); }
// With the table, the reader's tables and the plan are held too.
double WalkBytes(const Preorder& walk) {
  return 12.0 * walk.count + kTableBytes * (n + static_cast<double>(kSlack));
}

}  // namespace

std::vector<int> Piece(const Layout& lay, int top, const Answer& answer, common::Team& team,
                       void (*tick)(double, double), bool wide, const Split& split) {
  if (answer.top == 0) return {};
  Witness found = PieceFrom(LayoutView{lay}, top, P, LayoutBytes(lay), team, tick, wide, split);
  SortNodes(found.piece, n);
  return found.piece;
}

std::vector<int> Piece(const Preorder& walk, const Answer& answer, common::Team& team,
                       void (*tick)(double, double), bool wide, const Split& split) {
  if (walk.count == 0 || answer.top == 0) return {};
  Witness found = PieceFrom(WalkView{walk}, 0, P, WalkBytes(walk), team, tick, wide, split);
  SortNodes(found.piece, n);
  return found.piece;
}

Witness WitnessAt(const Layout& lay, int node, int size, common::Team& team,
                  void (*tick)(double, double), bool wide, const Split& split) {
  int top = 1;
  while (top <= lay.reached && lay.at[static_cast<std::size_t>(top)] != node) ++top;
  if (top > lay.reached) return {};
  Witness found = PieceFrom(LayoutView{lay}, top, size, LayoutBytes(lay), team, tick, wide, split);
  SortNodes(found.piece, n);
  return found;
}

Witness WitnessAt(const Preorder& walk, int size, common::Team& team, void (*tick)(double, double),
                  bool wide, const Split& split) {
  if (walk.count == 0) return {};
  Witness found = PieceFrom(WalkView{walk}, 0, size, WalkBytes(walk), team, tick, wide, split);
  SortNodes(found.piece, n);
  return found;
}

void NeedForPiece(double need) {
  const std::string no = common::NoRoom("the piece needs", need);
  if (!no.empty()) throw NoRoomForPiece(no);
}

void SortNodes(std::vector<int>& nodes, int most) {
  if (nodes.size() * 16 < static_cast<std::size_t>(most)) {
    std::sort(nodes.begin(), nodes.end());
    return;
  }
  std::vector<std::uint64_t> mark(static_cast<std::size_t>(most) / 64 + 1, 0);
  for (int u : nodes) mark[static_cast<std::size_t>(u) >> 6] |= std::uint64_t{1} << (u & 63);
  std::size_t k = 0;
  for (std::size_t i = 0; i < mark.size(); ++i) {
    for (std::uint64_t m = mark[i]; m != 0; m &= m - 1) {
      nodes[k++] = static_cast<int>(i * 64 + static_cast<std::size_t>(__builtin_ctzll(m)));
    }
  }
}

std::string PieceText(const std::vector<int>& piece, int threads) {
  // Blocks of the nodes: each block's length, then each written in its place.
  const std::size_t count = piece.size();
  const int blocks = count >= kTextShared ? std::max(1, threads) * 4 : 1;
  std::vector<std::size_t> at(static_cast<std::size_t>(blocks) + 1, 0);
  const auto First = [&](int b) {
    return count * static_cast<std::size_t>(b) / static_cast<std::size_t>(blocks);
  };
  std::string text;
#pragma omp parallel num_threads(blocks > 1 ? threads : 1)
  {
#pragma omp for schedule(static)
    for (int b = 0; b < blocks; ++b) {
      std::size_t length = 0;
      char digits[16];
      for (std::size_t i = First(b); i < First(b + 1); ++i) {
        length += static_cast<std::size_t>(std::to_chars(digits, digits + 16, piece[i]).ptr - digits) + 1;
      }
      at[static_cast<std::size_t>(b) + 1] = length;
    }
#pragma omp single
    {
      for (int b = 0; b < blocks; ++b) at[static_cast<std::size_t>(b) + 1] += at[static_cast<std::size_t>(b)];
      text.assign(std::max<std::size_t>(at.back(), 1), '\n');  // a space after each, the last a line feed
    }
#pragma omp for schedule(static)
    for (int b = 0; b < blocks; ++b) {
      char* out = text.data() + at[static_cast<std::size_t>(b)];
      for (std::size_t i = First(b); i < First(b + 1); ++i) {
        out = std::to_chars(out, text.data() + text.size(), piece[i]).ptr;
        *out++ = ' ';
      }
    }
  }
  text.back() = '\n';
  return text;
}

}  // namespace tulm
