#include "tulm/line/capped.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "common/tasks.h"
#include "tulm/line/window.h"

namespace tulm {

namespace {

constexpr int kTickNodes = 1 << 16;        // nodes merged between two ticks of one thread
constexpr long long kLeastWork = 1 << 18;  // a light subtree with less work stays with its path
constexpr int kGrainsEach = 128;           // tasks of the grain's work, a thread, about
constexpr int kSegmentsEach = 4;           // segments of a long heavy path, a thread, at most

// The answer as each thread found it, on a line of its own.
struct alignas(64) Found {
  Answer answer;
  int at = 0;  // the position of answer.top
  long long merged = 0, told = 0;
};

// Where a heavy path's rows lie: size s of the node at position p at
// at[Off(p) + s]. The merge's own array holds every row; a segment's rows
// lie in cells of its own.
template <class Cell>
struct Rows {
  Cell* at = nullptr;
  std::ptrdiff_t shift = 0;
  std::ptrdiff_t Off(int p) const { return shift + p - 1; }
};

// One join or lift of a run of steps (Merge::Run).
template <class Cell>
struct Op {
  int p = 0;          // the step's position
  bool join = false;  // a join, else the step's lift alone
  int sub = 0;  // where the child's cuts less 2 (plus lift on a step's first op) start in subs
  int kLo = 0, kHi = -1;
  int sizeA = 0;  // nodes merged before the op
  int sizeN = 0;  // and after it
  int after = 0;  // how far below its cells the ops after it reach, in all
  Cell lift = 0;  // the step's lift, on its first op only
  bool first = false, last = false;
};

template <class Cell>
struct Merge {
  const Layout& lay;
  const int P, C;  // the piece's size; the most nodes it leaves out of its top's subtree
  const int threads;
  const bool wide;
  const Split split;
  long long grain = 0;  // a light subtree with this much work is merged by a task of its own
  int segment = 0;      // a heavy path this long is cut into segments
  void (*tick)(double, double) = nullptr;
  std::unique_ptr<Cell[]> store;  // every row: address x at store[kPad + x]
  Rows<Cell> shared;
  std::vector<Found> found;
  std::vector<std::vector<Cell>> scratch;                      // a thread's copy of a light row
  std::vector<std::vector<std::pair<long long, int>>> queues;  // a thread's room for JoinManyLeaves
  std::atomic<long long> merged{0};
  std::atomic<bool> starved{false};  // a task ran out of memory
  // Counts the tasks that ended. The OpenMP runtime hands a finished task's
  // memory to the next task made, through its own atomics; a thread reads
  // this before it makes each task, so that the hand-over is ordered where
  // the thread sanitizer sees it too.
  std::atomic<unsigned> ended{0};

  Merge(const Layout& l, int team, bool w, const Split& s)
      : lay(l),
        P(tulm::P),
        C(l.reached - tulm::P),
        threads(team),
        wide(w),
        split(s),
        found(static_cast<std::size_t>(team)),
        scratch(static_cast<std::size_t>(team)),
        queues(static_cast<std::size_t>(team)) {}

  // The window of a row of sz nodes: sizes Lo..Hi.
  int Lo(int sz) const { return std::max(1, sz - C); }
  int Hi(int sz) const { return std::min(sz, P); }
  int Len(int sz) const { return Hi(sz) - Lo(sz) + 1; }
  int Size(int p) const { return lay.size[static_cast<std::size_t>(p)]; }
  int Single(int p) const { return lay.single[static_cast<std::size_t>(p)]; }
  long long Work(int p) const { return static_cast<long long>(Size(p)) * Len(Size(p)); }
  // A leaf of single cut 1: such leaves join at once, without rows.
  bool Alike(int c) const { return Size(c) == 1 && Single(c) == 1; }
  int Slices(int cells) const {
    const int t = std::min(threads, cells / std::max(1, split.sliceCells));
    return t < 2 ? 1 : t;
  }
  int Thread() const { return omp_get_thread_num(); }

  Found& Mine() { return found[static_cast<std::size_t>(Thread())]; }
  void Offer(int p, Cell c) { Offer(Mine(), p, c); }
  void Offer(Found& f, int p, Cell c) {
    if (tulm::Offer(f.answer, static_cast<int>(c), lay.at[static_cast<std::size_t>(p)])) f.at = p;
  }

  void Tell(int nodes) { Tell(Mine(), nodes); }
  void Tell(Found& f, int nodes) {
    f.merged += nodes;
    if (tick != nullptr && f.merged - f.told >= kTickNodes) {
      const long long all = merged.fetch_add(f.merged - f.told) + f.merged - f.told;
      f.told = f.merged;
      tick(static_cast<double>(all), static_cast<double>(lay.reached));
    }
  }

  template <class Body>
  void Spawn(Body body) {
    ended.load(std::memory_order_acquire);
#pragma omp task firstprivate(body)
    {
      common::Keep(starved, body);
      ended.fetch_add(1, std::memory_order_acq_rel);
    }
  }

  void Wait() {
#pragma omp taskwait
    common::ThrowIfStarved(starved);
  }

  int Bottom(int top) const {
    int u = top;
    while (Size(u) > 1) ++u;  // the heavy child is the next position
    return u;
  }

  bool OwnTask(int c) const { return threads > 1 && Work(c) >= grain; }

  // The light children of p that are no alike leaf, in order, each as
  // each(c); runs of alike leaves (a star's million) are passed position by
  // position, no read waiting on the one before. Returns the alike leaves.
  template <class Each>
  int Others(int p, Each&& each) const {
    int leaves = 0;
    for (int c = lay.FirstLight(p); c != 0; c = lay.NextLight(p, c)) {
      c = lay.PastLeaves(p, c, leaves);
      if (c == 0) break;
      each(c);
    }
    return leaves;
  }

  // The row of the subtree at top, left at its cells: its light subtrees
  // first (tasks for the large ones, chunks of the small ones along the
  // path), then its heavy path, in segments when it is long.
  void Solve(int top) {
    const int bottom = Bottom(top);
    long long chunk = 0;
    int from = top;
    for (int p = top; p < bottom; ++p) {
      Others(p, [&](int c) {
        if (OwnTask(c)) {
          Spawn([this, c] { Solve(c); });
        } else {
          chunk += Work(c);
        }
      });
      if (threads > 1 && chunk >= grain && p + 1 < bottom) {
        Spawn([this, from, p] { Small(from, p); });
        from = p + 1;
        chunk = 0;
      }
    }
    Small(from, bottom - 1);
    Wait();
    if (threads > 1 && bottom - top + 1 >= segment) {
      Segments(top, bottom);
    } else {
      Steps(top, bottom);
    }
  }

  // The small light subtrees of positions a..b.
  void Small(int a, int b) {
    for (int p = a; p <= b; ++p) {
      Others(p, [&](int c) {
        if (!OwnTask(c)) Alone(c);
      });
    }
  }

  // The row of the subtree at top on this thread, in one pass up each heavy
  // path: a light child's row is made just before its parent's step joins
  // it (the heavy child's row lies below the light children's positions).
  void Alone(int top) {
    const int bottom = Bottom(top);
    Climb(bottom, bottom, bottom, shared, 0);
    for (int p = bottom - 1; p >= top; --p) {
      Others(p, [&](int c) { Alone(c); });
      Step(p, shared, 0, true);
    }
  }

  // Node p's row from its heavy child's (a path whose sizes are D less than
  // the layout's below a segment's start) and its light children's, on this
  // thread; checked when check.
  void Step(int p, const Rows<Cell>& path, int D, bool check) {
    if (lay.FirstLight(p) == 0) {  // the heavy child alone, most of a path's steps
      Cell* g = path.at;
      const std::ptrdiff_t off = path.Off(p);
      const int sz = Size(p + 1) - D + 1, lo = Lo(sz), hi = Hi(sz);
      const Cell lift = static_cast<Cell>(Single(p) - 2);
      if (lo == 1) g[off + 1] = 2;
      if (lift != 0) {
        common::Dispatch(wide,
                         [&]() TREES_INLINE_BODY { LiftRange(g, off, g, off, lift, lo, hi); });
      }
      if (check) {
        Found& f = Mine();
        if (Size(p) >= P) Offer(f, p, g[off + P]);
        Tell(f, 1);
      }
      return;
    }
    Joined(p, path, D, check);
  }

  // Step p with light children.
  __attribute__((noinline)) void Joined(int p, const Rows<Cell>& path, int D, bool check) {
    Cell* g = path.at;
    const std::ptrdiff_t off = path.Off(p);
    int sz = Size(p + 1) - D + 1, lo = Lo(sz), hi = Hi(sz);
    int lift = Single(p) - 2;
    if (lo == 1) g[off + 1] = 2;  // size 1 is {p}: 2 plus the lift makes its single cut
    const auto Moved = [&](int more) {
      sz += more;
      lo = Lo(sz);
      hi = Hi(sz);
      lift = 0;
    };
    // The light children with rows first, in order: the row grows over the
    // cells of those it has joined only. Then the alike leaves.
    const int me = Thread();
    std::vector<Cell>& w = scratch[static_cast<std::size_t>(me)];
    const int leaves = Others(p, [&](int c) {
      const int kLo = Lo(Size(c)), kHi = Hi(Size(c));
      if (w.size() < static_cast<std::size_t>(kHi - kLo + 1))
        w.resize(static_cast<std::size_t>(kHi - kLo + 1));
      const Cell* sub = shared.at + shared.Off(c);
      for (int k = kLo; k <= kHi; ++k)
        w[static_cast<std::size_t>(k - kLo)] = static_cast<Cell>(sub[k] - 2 + lift);
      const int szN = sz + Size(c);
      const Cell* wk = w.data();
      const Cell up = static_cast<Cell>(lift);
      common::Dispatch(wide, [&]() TREES_INLINE_BODY {
        JoinDown(g, off, g, off, lo, hi, up, wk, kLo, kHi, Lo(szN), Hi(szN));
      });
      Moved(Size(c));
    });
    if (leaves > 0) {
      JoinLeaves(g, off, lo, hi, lift, leaves, Lo(sz + leaves), Hi(sz + leaves));
      Moved(leaves);
    }
    if (lift != 0) {
      const Cell up = static_cast<Cell>(lift);
      common::Dispatch(wide, [&]() TREES_INLINE_BODY { LiftRange(g, off, g, off, up, lo, hi); });
    }
    if (check) {
      Found& f = found[static_cast<std::size_t>(me)];
      if (Size(p) >= P) Offer(f, p, g[off + P]);
      OfferLeaves(p);
      Tell(f, 1 + leaves);
    }
  }

  // At P = 1 each alike leaf of p is a piece of its own.
  void OfferLeaves(int p) {
    if (P != 1) return;
    for (int c = lay.FirstLight(p); c != 0; c = lay.NextLight(p, c)) {
      if (Alike(c)) Offer(c, 1);
    }
  }

  // k leaves of single cut 1 into the row at off (sizes lo..hi, lift still
  // to add), making sizes t0..t1.
  void JoinLeaves(Cell* g, std::ptrdiff_t off, int lo, int hi, int lift, int k, int t0, int t1) {
    if (k >= kManyLeaves) {
      JoinManyLeaves(g, off, lo, hi, lift, k, t0, t1, queues[static_cast<std::size_t>(Thread())]);
      return;
    }
    Cell w[kManyLeaves];  // j of them: j nodes, the cut less j
    for (int j = 1; j <= k; ++j) w[j - 1] = static_cast<Cell>(lift - j);
    const Cell up = static_cast<Cell>(lift);
    common::Dispatch(
        wide, [&]() TREES_INLINE_BODY { JoinDown(g, off, g, off, lo, hi, up, w, 1, k, t0, t1); });
  }

  // The steps from position from, its row a lone cell, up to top, in path;
  // positions up to last are checked.
  void Climb(int top, int from, int last, const Rows<Cell>& path, int D) {
    path.at[path.Off(from) + 1] = static_cast<Cell>(Single(from));
    if (from <= last) {
      if (P == 1) Offer(from, static_cast<Cell>(Single(from)));
      OfferLeaves(from);  // a segment's lowest position has light children
      Tell(1);
    }
    for (int p = from - 1; p >= top; --p) Step(p, path, D, p <= last);
  }

  // A long heavy path top..bottom in segments at once. Segment a..b is
  // begun at from = b + P - 1 as a lone cell: no piece of P nodes whose top
  // is at most b reaches below it, so from there up the rows of the tree cut
  // below from hold every cut such a piece needs, on that tree's windows
  // (sizes D = size(from) - 1 less). Top's row comes from the first.
  void Segments(int top, int bottom) {
    const int len = bottom - top + 1;
    const int count =
        std::max(1, std::min(kSegmentsEach * threads, len / std::max(1, segment / 2)));
    std::vector<Cell> first;  // the cells of the first segment, top's row among them
    for (int k = 0; k < count; ++k) {
      const int a = top + static_cast<int>(static_cast<long long>(len) * k / count);
      const int b = top + static_cast<int>(static_cast<long long>(len) * (k + 1) / count) - 1;
      std::vector<Cell>* keep = k == 0 ? &first : nullptr;
      Spawn([this, a, b, bottom, keep] {
        const int from = std::min(bottom, b + P - 1);
        std::vector<Cell> cells(static_cast<std::size_t>(from - a + 1 + P + 2 * kPad));
        const Rows<Cell> path{cells.data(), kPad - a};
        Climb(a, from, b, path, Size(from) - 1);
        if (keep != nullptr) *keep = std::move(cells);
      });
    }
    Wait();
    const std::ptrdiff_t src = Rows<Cell>{nullptr, kPad - top}.Off(top), dst = shared.Off(top);
    for (int s = Lo(Size(top)); s <= Hi(Size(top)); ++s) {
      shared.at[dst + s] = first[static_cast<std::size_t>(src + s)];
    }
  }

  // The heavy path top..bottom in the merge's own array, its light
  // children's rows done: step by step, a long row by slices.
  void Steps(int top, int bottom) {
    Climb(bottom, bottom, bottom, shared, 0);
    std::vector<Cell> spare, cuts, room, subs;  // for long rows: see LongStep and Run
    std::vector<Op<Cell>> ops;
    int p = bottom - 1;
    while (p >= top) {
      const int t = Slices(Len(Size(p + 1)));
      if (t == 1 || (lay.FirstLight(p) == 0 && Single(p) == 2) || ManyLeaves(p)) {
        Step(p, shared, 0, true);
        --p;
      } else if (Long(p)) {
        LongStep(p, t, spare, cuts);
        --p;
      } else {
        p = Run(p, top, t, subs, room, ops);
      }
    }
  }

  bool ManyLeaves(int p) const {
    return Others(p, [](int) {}) >= kManyLeaves;
  }

  // Whether a light child of p has a long row.
  bool Long(int p) const {
    bool any = false;
    Others(p, [&](int c) { any = any || Hi(Size(c)) > split.shortRow; });
    return any;
  }

  // A light child's cuts less 2 plus lift, for k in kLo..kHi, to out; the
  // alike leaves of p (c = 0) as one row of k leaves.
  void CutsOf(int c, int leaves, Cell lift, int& kLo, int& kHi, std::vector<Cell>& out) const {
    if (c == 0) {
      kLo = 1;
      kHi = leaves;
      for (int j = 1; j <= leaves; ++j) out.push_back(static_cast<Cell>(lift - j));
      return;
    }
    kLo = Lo(Size(c));
    kHi = Hi(Size(c));
    const Cell* sub = shared.at + shared.Off(c);
    for (int k = kLo; k <= kHi; ++k) out.push_back(static_cast<Cell>(sub[k] - 2 + lift));
  }

  // The light children of p that join by rows, each as each(c, leaves,
  // last): the others in order (a row grows over the cells of those it has
  // joined only), then the alike leaves together (c = 0).
  template <class Each>
  void Joins(int p, Each&& each) const {
    int others = 0;
    const int leaves = Others(p, [&](int) { ++others; });
    Others(p, [&](int c) { each(c, 0, --others == 0 && leaves == 0); });
    if (leaves > 0) each(0, leaves, true);
  }

  // Step p over a long row with a long light child row: the row is copied
  // aside (lifted), and each join makes the new cells from the copy, slices
  // of them in tasks.
  void LongStep(int p, int t, std::vector<Cell>& spare, std::vector<Cell>& subs) {
    Cell* g = shared.at;
    const std::ptrdiff_t off = shared.Off(p);
    int sz = Size(p + 1) + 1, lo = Lo(sz), hi = Hi(sz);
    const int single = Single(p);
    Cell lift = static_cast<Cell>(single - 2);
    int nodes = 1;
    Joins(p, [&](int c, int leaves, bool) {
      // The row as it stands, lifted on the first join, to spare.
      spare.resize(static_cast<std::size_t>(hi - lo + 1) + 2 * kPad);
      Cell* a = spare.data();
      for (int j = 0; j < t; ++j) {
        const int s0 = lo + static_cast<int>(static_cast<long long>(hi - lo + 1) * j / t);
        const int s1 = lo + static_cast<int>(static_cast<long long>(hi - lo + 1) * (j + 1) / t);
        Spawn([=] {
          for (int s = s0; s < s1; ++s) {
            a[kPad + s - lo] =
                s == 1 ? static_cast<Cell>(single) : static_cast<Cell>(g[off + s] + lift);
          }
        });
      }
      subs.clear();
      int kLo = 0, kHi = 0;
      CutsOf(c, leaves, 0, kLo, kHi, subs);
      Wait();
      const int szN = sz + (c == 0 ? leaves : Size(c)), loN = Lo(szN), hiN = Hi(szN);
      const int pieces = 4 * t;
      const Cell* w = subs.data();
      const Cell* from = a;
      for (int j = 0; j < pieces; ++j) {
        const int t1 = hiN - static_cast<int>(static_cast<long long>(hiN - loN + 1) * j / pieces);
        const int t0 =
            hiN - static_cast<int>(static_cast<long long>(hiN - loN + 1) * (j + 1) / pieces) + 1;
        const std::ptrdiff_t aOff = kPad - static_cast<std::ptrdiff_t>(lo);
        const bool avx = wide;
        Spawn([=] {
          common::Dispatch(avx, [&]() TREES_INLINE_BODY {
            JoinDown(g, off, from, aOff, lo, hi, Cell{0}, w, kLo, kHi, t0, t1);
          });
        });
      }
      Wait();
      nodes += c == 0 ? leaves : 0;
      lift = 0;
      sz = szN;
      lo = loN;
      hi = hiN;
    });
    if (Size(p) >= P) Offer(p, g[off + P]);
    OfferLeaves(p);
    Tell(nodes);
  }

  // A run of steps from p0 up, none with a long light child row, over a
  // long row, in t slices of its cells: each slice takes its cells and, below
  // them, as many as the run's joins reach (its ghost), into cells of its
  // own, makes every step alone and writes its cells back. Returns the next
  // step to make.
  int Run(int p0, int top, int t, std::vector<Cell>& subs, std::vector<Cell>& room,
          std::vector<Op<Cell>>& ops) {
    Cell* g = shared.at;
    const int budget = std::max(1, Len(Size(p0 + 1)) / t / std::max(1, split.ghostDiv));
    ops.clear();
    subs.clear();
    int used = 0, p = p0, nodes = 0;
    for (; p >= top; --p) {
      int d = 1;
      bool isLong = ManyLeaves(p);
      Joins(p, [&](int c, int leaves, bool) {
        const int kHi = c == 0 ? leaves : Hi(Size(c));
        isLong = isLong || kHi > split.shortRow;
        d += kHi;
      });
      if (p != p0 && (isLong || used + d > budget)) break;
      used += d;
      const Cell lift = static_cast<Cell>(Single(p) - 2);
      int sz = Size(p + 1) + 1;
      bool any = false;
      Joins(p, [&](int c, int leaves, bool last) {
        Op<Cell> o;
        o.p = p;
        o.join = true;
        o.sub = static_cast<int>(subs.size());
        o.first = !any;
        o.last = last;
        o.lift = o.first ? lift : Cell{0};
        CutsOf(c, leaves, o.lift, o.kLo, o.kHi, subs);
        o.sizeA = sz;
        o.sizeN = sz = sz + (c == 0 ? leaves : Size(c));
        nodes += c == 0 ? leaves : 0;
        ops.push_back(o);
        any = true;
      });
      if (!any) {
        Op<Cell> o;
        o.p = p;
        o.sizeA = o.sizeN = sz;
        o.lift = lift;
        o.first = o.last = true;
        ops.push_back(o);
      }
      OfferLeaves(p);
      ++nodes;
    }
    // How far below its cells what comes after each op reaches, and the
    // cells the run reads or makes: U0..U1.
    int reach = 0;
    const int lo0 = Lo(Size(p0 + 1)), hi0 = Hi(Size(p0 + 1));
    int U0 = p0 + lo0, U1 = p0 + hi0;
    for (std::size_t i = ops.size(); i-- > 0;) {
      Op<Cell>& o = ops[i];
      o.after = reach;
      reach += o.join ? o.kHi : 0;
      U0 = std::min(U0, o.p + Lo(o.sizeA) - 1);  // what an op reads reaches lowest
      U1 = std::max(U1, o.p + Hi(o.sizeN) - 1);
    }
    const int total = reach;
    // Slice j makes cells X[j]..X[j + 1] - 1, from cells of its own at
    // start[j] that hold cells B[j]..X[j + 1] - 1.
    std::vector<int> X(static_cast<std::size_t>(t) + 1), B(static_cast<std::size_t>(t));
    std::vector<std::size_t> start(static_cast<std::size_t>(t) + 1, 0);
    for (int j = 0; j <= t; ++j) {
      X[static_cast<std::size_t>(j)] =
          U0 + static_cast<int>(static_cast<long long>(U1 - U0 + 1) * j / t);
    }
    for (int j = 0; j < t; ++j) {
      const std::size_t J = static_cast<std::size_t>(j);
      B[J] = std::max(U0, X[J] - total);
      start[J + 1] = start[J] + static_cast<std::size_t>(X[J + 1] - B[J]) + 2 * kPad;
    }
    room.resize(start[static_cast<std::size_t>(t)]);
    // The cells below a slice's own go into its cells now: another slice
    // may write them back before this one starts.
    for (int j = 0; j < t; ++j) {
      const std::size_t J = static_cast<std::size_t>(j);
      Cell* buf = room.data() + start[J];
      for (int x = std::max(B[J], p0 + lo0); x <= std::min(X[J] - 1, p0 + hi0); ++x) {
        buf[kPad + x - B[J]] = g[kPad + x];
      }
    }
    const Op<Cell>* op = ops.data();
    const int nops = static_cast<int>(ops.size());
    const Cell* w = subs.data();
    for (int j = 0; j < t; ++j) {
      const std::size_t J = static_cast<std::size_t>(j);
      Cell* buf = room.data() + start[J];
      const int x0 = X[J], x1 = X[J + 1], b = B[J];
      if (x0 >= x1) continue;
      Spawn([=] { Slice(buf, b, x0, x1, p0, op, nops, w); });
    }
    Wait();
    Tell(nodes);
    return p;
  }

  // Slice x0..x1 - 1 of a run, in buf, which holds cells b..x1 - 1 (those
  // below x0 there already).
  void Slice(Cell* buf, int b, int x0, int x1, int p0, const Op<Cell>* op, int nops,
             const Cell* w) {
    const Cell* g = shared.at;
    const int lo0 = Lo(Size(p0 + 1)), hi0 = Hi(Size(p0 + 1));
    for (int x = std::max(x0, p0 + lo0); x <= std::min(x1 - 1, p0 + hi0); ++x) {
      buf[kPad + x - b] = g[kPad + x];
    }
    for (int i = 0; i < nops; ++i) {
      const Op<Cell>& o = op[i];
      const int p = o.p;
      const std::ptrdiff_t off = kPad - b + p - 1;  // size s of p at buf[off + s]
      const int loA = Lo(o.sizeA), hiA = Hi(o.sizeA), loN = Lo(o.sizeN), hiN = Hi(o.sizeN);
      if (o.first && loA == 1 && p >= b && p < x1) buf[kPad + p - b] = 2;
      const int t0 = std::max(loN, x0 - o.after - p + 1), t1 = std::min(hiN, x1 - p);
      if (t0 <= t1) {
        if (!o.join) {
          if (o.lift != 0) {
            common::Dispatch(
                wide, [&]() TREES_INLINE_BODY { LiftRange(buf, off, buf, off, o.lift, t0, t1); });
          }
        } else {
          const int aLo = std::max(loA, b - p + 1), aHi = std::min(hiA, x1 - p);
          const Cell* wk = w + o.sub;
          common::Dispatch(wide, [&]() TREES_INLINE_BODY {
            JoinDown(buf, off, buf, off, aLo, aHi, o.lift, wk, o.kLo, o.kHi, t0, t1);
          });
        }
      }
      if (o.last && Size(p) >= P) {
        const int x = p + P - 1;
        if (x >= x0 && x < x1) Offer(p, buf[kPad + x - b]);
      }
    }
    const Op<Cell>& o = op[nops - 1];
    const int f0 = o.p + Lo(o.sizeN) - 1, f1 = o.p + Hi(o.sizeN) - 1;
    Cell* out = shared.at;
    for (int x = std::max(f0, x0); x <= std::min(f1, x1 - 1); ++x)
      out[kPad + x] = buf[kPad + x - b];
  }
};

}  // namespace

double CappedBytes(int cell) {
  // The layout while it is made; then by position (12 bytes a node) with
  // every row's cells, and at most as many again for segments and rows
  // stepped by slices, and the cells a thread's scratch holds.
  const double rows = std::min<double>(P, n - P + 1.0);
  return std::max(kLayoutBytes * (n + 2.0), 12.0 * (n + 2) + (3.0 * n + 8 * 64 * rows) * cell);
}

bool Narrow(const Layout& lay) {
  // A cut is at most its nodes' single cuts added up; 65535 is above every cut.
  return std::min(lay.allSingle, lay.mostSingle * P) < 65535;
}

template <class Cell>
Answer Capped(const Layout& lay, common::Team& team, void (*tick)(double, double), int* at,
              bool wide, const Split& split) {
  Answer answer;
  if (at != nullptr) *at = 0;
  if (lay.reached < P || P < 1) return answer;
  const int window = std::min(P, lay.reached - P + 1);
  const double work = static_cast<double>(lay.reached) * window;
  const int threads = split.taskWork > 0 || work >= 2.0 * kLeastWork ? common::TeamSize(team) : 1;
  Merge<Cell> merge(lay, threads, wide, split);
  merge.grain =
      split.taskWork > 0
          ? split.taskWork
          : std::max<long long>(kLeastWork, static_cast<long long>(work / (kGrainsEach * threads)));
  merge.segment = split.segment > 0 ? split.segment : std::max(64, 16 * P);
  merge.tick = tick;
  merge.store.reset(new Cell[static_cast<std::size_t>(lay.reached) + 1 + 2 * kPad]);
  std::fill(merge.store.get(), merge.store.get() + kPad + 1, Cell{0});
  std::fill(merge.store.get() + kPad + 1 + lay.reached,
            merge.store.get() + lay.reached + 1 + 2 * kPad, Cell{0});
  merge.shared = Rows<Cell>{merge.store.get(), kPad};
#pragma omp parallel num_threads(threads)
#pragma omp single
  common::Keep(merge.starved, [&] { threads > 1 ? merge.Solve(1) : merge.Alone(1); });
  common::ThrowIfStarved(merge.starved);
  // The least cut, then the lowest top, whichever thread found it.
  int where = 0;
  for (const Found& f : merge.found) {
    if (f.answer.top != 0 && Offer(answer, f.answer.cut, f.answer.top)) where = f.at;
  }
  if (at != nullptr) *at = where;
  return answer;
}

template Answer Capped<std::uint16_t>(const Layout&, common::Team&, void (*)(double, double), int*,
                                      bool, const Split&);
template Answer Capped<std::uint32_t>(const Layout&, common::Team&, void (*)(double, double), int*,
                                      bool, const Split&);

}  // namespace tulm
