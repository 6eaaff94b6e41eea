// The merge of the answer alone (capped.h): each heavy path climbed from its
// bottom, a node's row made in place from its heavy child's and its light
// children's, on windows of sizes (window.h). On the team: light subtrees
// with much work are tasks of their own, the small ones go in chunks along
// their path; a long heavy path is cut into segments merged at once; a long
// row is stepped by slices of its cells, a run of steps at a time, or a join
// of a long light row in slices of the new cells.
// Needs: a layout of the tree (layout.h), 1 <= P <= reached.
// Time: O(reached * min(P, reached - P + 1)). Memory: reached cells, and for
// each segment or row stepped by slices about as many cells as it has.
// Threads: tasks on the team of its one region, whatever its size.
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

// The answer as one thread found it, on a line of its own.
struct alignas(64) ThreadBest {
  Answer answer;
  int at = 0;  // the position of answer.top
  long long merged = 0, told = 0;
};

// Where a heavy path's rows lie: size s of the node at position p at
// cells[RowOff(rows, p) + s]. The merge's own array holds every row; a
// segment's rows lie in cells of its own.
template <class Cell>
struct PathRows {
  Cell* cells = nullptr;
  std::ptrdiff_t shift = 0;
};

template <class Cell>
std::ptrdiff_t RowOff(const PathRows<Cell>& rows, int p) {
  return rows.shift + p - 1;
}

// One join or lift of a run of steps (StepsInSlices).
template <class Cell>
struct RunOp {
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

// A merge's state: what it was given, how it shares its work, the rows, and
// each thread's best and room.
template <class Cell>
struct CappedMerge {
  const Layout& lay;
  int pieceSize = 0;  // P
  int leaveOut = 0;   // the most nodes a piece leaves out of its top's subtree
  int threads = 1;    // the team the merge's region has
  bool wide = false;
  Split split{};
  long long taskWork = 0;  // a light subtree with this much work is merged by a task of its own
  int segment = 0;         // a heavy path this long is cut into segments
  void (*tick)(double, double) = nullptr;
  std::unique_ptr<Cell[]> store{};  // every row: address x at store[kPad + x]
  PathRows<Cell> shared{};
  std::vector<ThreadBest> best{};                                // by thread
  std::vector<std::vector<Cell>> scratch{};                      // a thread's copy of a light row
  std::vector<std::vector<std::pair<long long, int>>> queues{};  // a thread's room for JoinManyLeaves
  std::atomic<long long> merged{0};
  common::Tasks tasks{};
  KeptRows<Cell>* keep = nullptr;  // the rows to keep for a walk down, when asked
};

// The window of a row of sz nodes: sizes WindowLo..WindowHi.
template <class Cell>
int WindowLo(const CappedMerge<Cell>& m, int sz) {
  return std::max(1, sz - m.leaveOut);
}
template <class Cell>
int WindowHi(const CappedMerge<Cell>& m, int sz) {
  return std::min(sz, m.pieceSize);
}
template <class Cell>
int CellsInWindow(const CappedMerge<Cell>& m, int sz) {
  return WindowHi(m, sz) - WindowLo(m, sz) + 1;
}
template <class Cell>
int SizeAt(const CappedMerge<Cell>& m, int p) {
  return m.lay.size[static_cast<std::size_t>(p)];
}
template <class Cell>
int SingleAt(const CappedMerge<Cell>& m, int p) {
  return m.lay.single[static_cast<std::size_t>(p)];
}
// The cell steps of the rows of the subtree at p.
template <class Cell>
long long RowWork(const CappedMerge<Cell>& m, int p) {
  return static_cast<long long>(SizeAt(m, p)) * CellsInWindow(m, SizeAt(m, p));
}
// A leaf of single cut 1: such leaves join at once, without rows.
template <class Cell>
bool AlikeLeaf(const CappedMerge<Cell>& m, int c) {
  return SizeAt(m, c) == 1 && SingleAt(m, c) == 1;
}
// Slices a row of this many cells is stepped in: 1 for one.
template <class Cell>
int SlicesFor(const CappedMerge<Cell>& m, int cells) {
  const int slices = std::min(m.threads, cells / std::max(1, m.split.sliceCells));
  return slices < 2 ? 1 : slices;
}
template <class Cell>
bool OwnTask(const CappedMerge<Cell>& m, int c) {
  return m.threads > 1 && RowWork(m, c) >= m.taskWork;
}
// The bottom of the heavy path from top: the heavy child is the next position.
template <class Cell>
int PathBottom(const CappedMerge<Cell>& m, int top) {
  int u = top;
  while (SizeAt(m, u) > 1) ++u;
  return u;
}

template <class Cell>
ThreadBest& MyBest(CappedMerge<Cell>& m) {
  return m.best[static_cast<std::size_t>(omp_get_thread_num())];
}

// The cut c of a piece of P nodes topped at position p, to f.
template <class Cell>
void OfferCut(const CappedMerge<Cell>& m, ThreadBest& f, int p, Cell c) {
  if (Offer(f.answer, static_cast<int>(c), m.lay.at[static_cast<std::size_t>(p)])) f.at = p;
}

// nodes more merged by f's thread; the tick now and then.
template <class Cell>
void TellMerged(CappedMerge<Cell>& m, ThreadBest& f, int nodes) {
  f.merged += nodes;
  if (m.tick != nullptr && f.merged - f.told >= kTickNodes) {
    const long long all = m.merged.fetch_add(f.merged - f.told) + f.merged - f.told;
    f.told = f.merged;
    m.tick(static_cast<double>(all), static_cast<double>(m.lay.reached));
  }
}

// The row of p as a path's cells hold it (sizes D less than the layout's
// below a segment's start), into its place when it is a row to keep (a
// light child's less 2): a segment's holds only the sizes of the tree cut
// below it.
template <class Cell>
void KeepRow(CappedMerge<Cell>& m, int p, const PathRows<Cell>& path, int D) {
  if (m.keep == nullptr) return;
  const int i = m.keep->slot[static_cast<std::size_t>(p)];
  if (i < 0) return;
  const std::size_t k = static_cast<std::size_t>(i);
  const int lo = m.keep->lo[k], hi = std::min(m.keep->hi[k], WindowHi(m, SizeAt(m, p) - D));
  m.keep->hi[k] = hi;
  const Cell* from = path.cells + RowOff(path, p);
  Cell* to = m.keep->cells.get() + (m.keep->offset[k] + static_cast<std::size_t>(lo));
  // A light child's row less 2, as it is joined.
  const Cell less = p != 1 && SizeAt(m, p - 1) == 1 ? Cell{2} : Cell{0};
  for (int s = lo; s <= hi; ++s) to[s - lo] = static_cast<Cell>(from[s] - less);
}

// Whether the row of p is one to keep.
template <class Cell>
bool ToKeep(const CappedMerge<Cell>& m, int p) {
  return m.keep != nullptr && m.keep->slot[static_cast<std::size_t>(p)] >= 0;
}

// The light children of p that are no alike leaf, in order, each as
// each(c); runs of alike leaves (a star's million) are passed position by
// position, no read waiting on the one before. Returns the alike leaves.
template <class Cell, class Each>
int RowChildren(const CappedMerge<Cell>& m, int p, Each&& each) {
  int leaves = 0;
  for (int c = m.lay.FirstLight(p); c != 0; c = m.lay.NextLight(p, c)) {
    c = m.lay.PastLeaves(p, c, leaves);
    if (c == 0) break;
    each(c);
  }
  return leaves;
}

// At P = 1 each alike leaf of p is a piece of its own.
template <class Cell>
void OfferLeaves(CappedMerge<Cell>& m, int p) {
  if (m.pieceSize != 1) return;
  for (int c = m.lay.FirstLight(p); c != 0; c = m.lay.NextLight(p, c)) {
    if (AlikeLeaf(m, c)) OfferCut(m, MyBest(m), c, Cell{1});
  }
}

// k leaves of single cut 1 into the row at off (sizes lo..hi, lift still
// to add), making sizes t0..t1.
template <class Cell>
void JoinAlikeLeaves(CappedMerge<Cell>& m, Cell* g, std::ptrdiff_t off, int lo, int hi, int lift,
                     int k, int t0, int t1) {
  if (k >= kManyLeaves) {
    JoinManyLeaves(g, off, lo, hi, lift, k, t0, t1,
                   m.queues[static_cast<std::size_t>(omp_get_thread_num())]);
    return;
  }
  Cell w[kManyLeaves];  // j of them: j nodes, the cut less j
  for (int j = 1; j <= k; ++j) w[j - 1] = static_cast<Cell>(lift - j);
  const Cell up = static_cast<Cell>(lift);
  common::Dispatch(m.wide, [&]() TREES_INLINE_BODY {
    JoinDown(g, off, g, off, lo, hi, up, w, 1, k, t0, t1);
  });
}

// Step p with light children (StepUp).
template <class Cell>
__attribute__((noinline)) void StepJoined(CappedMerge<Cell>& m, int p, const PathRows<Cell>& path,
                                          int D, bool check) {
  Cell* g = path.cells;
  const std::ptrdiff_t off = RowOff(path, p);
  int sz = SizeAt(m, p + 1) - D + 1, lo = WindowLo(m, sz), hi = WindowHi(m, sz);
  int lift = SingleAt(m, p) - 2;
  if (lo == 1) g[off + 1] = 2;  // size 1 is {p}: 2 plus the lift makes its single cut
  const auto moved = [&](int more) {
    sz += more;
    lo = WindowLo(m, sz);
    hi = WindowHi(m, sz);
    lift = 0;
  };
  // The light children with rows first, in order: the row grows over the
  // cells of those it has joined only. Then the alike leaves.
  const int me = omp_get_thread_num();
  std::vector<Cell>& w = m.scratch[static_cast<std::size_t>(me)];
  const int leaves = RowChildren(m, p, [&](int c) {
    const int kLo = WindowLo(m, SizeAt(m, c)), kHi = WindowHi(m, SizeAt(m, c));
    if (w.size() < static_cast<std::size_t>(kHi - kLo + 1))
      w.resize(static_cast<std::size_t>(kHi - kLo + 1));
    const Cell* sub = m.shared.cells + RowOff(m.shared, c);
    for (int k = kLo; k <= kHi; ++k)
      w[static_cast<std::size_t>(k - kLo)] = static_cast<Cell>(sub[k] - 2 + lift);
    const int szN = sz + SizeAt(m, c);
    const Cell* wk = w.data();
    const Cell up = static_cast<Cell>(lift);
    const int loN = WindowLo(m, szN), hiN = WindowHi(m, szN);
    common::Dispatch(m.wide, [&]() TREES_INLINE_BODY {
      JoinDown(g, off, g, off, lo, hi, up, wk, kLo, kHi, loN, hiN);
    });
    moved(SizeAt(m, c));
  });
  if (leaves > 0) {
    JoinAlikeLeaves(m, g, off, lo, hi, lift, leaves, WindowLo(m, sz + leaves),
                    WindowHi(m, sz + leaves));
    moved(leaves);
  }
  if (lift != 0) {
    const Cell up = static_cast<Cell>(lift);
    common::Dispatch(m.wide,
                     [&]() TREES_INLINE_BODY { LiftRange(g, off, g, off, up, lo, hi); });
  }
  if (check) {
    ThreadBest& f = m.best[static_cast<std::size_t>(me)];
    if (SizeAt(m, p) >= m.pieceSize) OfferCut(m, f, p, g[off + m.pieceSize]);
    OfferLeaves(m, p);
    TellMerged(m, f, 1 + leaves);
    KeepRow(m, p, path, D);
  }
}

// Node p's row from its heavy child's (a path whose sizes are D less than
// the layout's below a segment's start) and its light children's, on this
// thread; checked when check.
template <class Cell>
void StepUp(CappedMerge<Cell>& m, int p, const PathRows<Cell>& path, int D, bool check) {
  if (m.lay.FirstLight(p) != 0) return StepJoined(m, p, path, D, check);
  // The heavy child alone, most of a path's steps.
  Cell* g = path.cells;
  const std::ptrdiff_t off = RowOff(path, p);
  const int sz = SizeAt(m, p + 1) - D + 1, lo = WindowLo(m, sz), hi = WindowHi(m, sz);
  const Cell lift = static_cast<Cell>(SingleAt(m, p) - 2);
  if (lo == 1) g[off + 1] = 2;
  if (lift != 0) {
    common::Dispatch(m.wide,
                     [&]() TREES_INLINE_BODY { LiftRange(g, off, g, off, lift, lo, hi); });
  }
  if (check) {
    ThreadBest& f = MyBest(m);
    if (SizeAt(m, p) >= m.pieceSize) OfferCut(m, f, p, g[off + m.pieceSize]);
    TellMerged(m, f, 1);
    KeepRow(m, p, path, D);
  }
}

// The steps from position from, its row a lone cell, up to top, in path;
// positions up to last are checked.
template <class Cell>
void ClimbPath(CappedMerge<Cell>& m, int top, int from, int last, const PathRows<Cell>& path,
               int D) {
  path.cells[RowOff(path, from) + 1] = static_cast<Cell>(SingleAt(m, from));
  if (from <= last) {
    if (m.pieceSize == 1) OfferCut(m, MyBest(m), from, static_cast<Cell>(SingleAt(m, from)));
    OfferLeaves(m, from);  // a segment's lowest position has light children
    TellMerged(m, MyBest(m), 1);
  }
  for (int p = from - 1; p >= top; --p) StepUp(m, p, path, D, p <= last);
}

// The row of the subtree at top on this thread, in one pass up each heavy
// path: a light child's row is made just before its parent's step joins
// it (the heavy child's row lies below the light children's positions).
template <class Cell>
void MergeAlone(CappedMerge<Cell>& m, int top) {
  const int bottom = PathBottom(m, top);
  ClimbPath(m, bottom, bottom, bottom, m.shared, 0);
  for (int p = bottom - 1; p >= top; --p) {
    RowChildren(m, p, [&](int c) { MergeAlone(m, c); });
    StepUp(m, p, m.shared, 0, true);
  }
}

// The small light subtrees of positions from..to.
template <class Cell>
void MergeSmall(CappedMerge<Cell>& m, int from, int to) {
  for (int p = from; p <= to; ++p) {
    RowChildren(m, p, [&](int c) {
      if (!OwnTask(m, c)) MergeAlone(m, c);
    });
  }
}

// A long heavy path top..bottom in segments at once. Segment lo..hi is
// begun at from = hi + P - 1 as a lone cell: no piece of P nodes whose top
// is at most hi reaches below it, so from there up the rows of the tree cut
// below from hold every cut such a piece needs, on that tree's windows
// (sizes D = size(from) - 1 less). Top's row comes from the first.
template <class Cell>
void MergeSegments(CappedMerge<Cell>& m, int top, int bottom) {
  const int len = bottom - top + 1;
  const int count =
      std::max(1, std::min(kSegmentsEach * m.threads, len / std::max(1, m.segment / 2)));
  std::vector<Cell> first;  // the cells of the first segment, top's row among them
  CappedMerge<Cell>* mp = &m;
  for (int k = 0; k < count; ++k) {
    const int lo = top + static_cast<int>(static_cast<long long>(len) * k / count);
    const int hi = top + static_cast<int>(static_cast<long long>(len) * (k + 1) / count) - 1;
    std::vector<Cell>* keep = k == 0 ? &first : nullptr;
    common::AddTask(m.tasks, [mp, lo, hi, bottom, keep] {
      const int from = std::min(bottom, hi + mp->pieceSize - 1);
      std::vector<Cell> cells(static_cast<std::size_t>(from - lo + 1 + mp->pieceSize + 2 * kPad));
      const PathRows<Cell> path{cells.data(), kPad - lo};
      ClimbPath(*mp, lo, from, hi, path, SizeAt(*mp, from) - 1);
      if (keep != nullptr) *keep = std::move(cells);
    });
  }
  common::WaitTasks(m.tasks);
  const std::ptrdiff_t src = RowOff(PathRows<Cell>{nullptr, kPad - top}, top);
  const std::ptrdiff_t dst = RowOff(m.shared, top);
  for (int s = WindowLo(m, SizeAt(m, top)); s <= WindowHi(m, SizeAt(m, top)); ++s) {
    m.shared.cells[dst + s] = first[static_cast<std::size_t>(src + s)];
  }
}

template <class Cell>
bool HasManyLeaves(const CappedMerge<Cell>& m, int p) {
  return RowChildren(m, p, [](int) {}) >= kManyLeaves;
}

// Whether a light child of p has a long row.
template <class Cell>
bool HasLongChild(const CappedMerge<Cell>& m, int p) {
  bool any = false;
  RowChildren(m, p, [&](int c) { any = any || WindowHi(m, SizeAt(m, c)) > m.split.shortRow; });
  return any;
}

// A light child's cuts less 2 plus lift, for k in kLo..kHi, to out; the
// alike leaves of p (c = 0) as one row of k leaves.
template <class Cell>
void ChildCuts(const CappedMerge<Cell>& m, int c, int leaves, Cell lift, int& kLo, int& kHi,
               std::vector<Cell>& out) {
  if (c == 0) {
    kLo = 1;
    kHi = leaves;
    for (int j = 1; j <= leaves; ++j) out.push_back(static_cast<Cell>(lift - j));
    return;
  }
  kLo = WindowLo(m, SizeAt(m, c));
  kHi = WindowHi(m, SizeAt(m, c));
  const Cell* sub = m.shared.cells + RowOff(m.shared, c);
  for (int k = kLo; k <= kHi; ++k) out.push_back(static_cast<Cell>(sub[k] - 2 + lift));
}

// The light children of p that join by rows, each as each(c, leaves,
// last): the others in order (a row grows over the cells of those it has
// joined only), then the alike leaves together (c = 0).
template <class Cell, class Each>
void EachJoin(const CappedMerge<Cell>& m, int p, Each&& each) {
  int others = 0;
  const int leaves = RowChildren(m, p, [&](int) { ++others; });
  RowChildren(m, p, [&](int c) { each(c, 0, --others == 0 && leaves == 0); });
  if (leaves > 0) each(0, leaves, true);
}

// The row of p as it stands, sizes lo..hi, to copy (from kPad on), lifted
// (size 1 the single cut), in slices on tasks.
template <class Cell>
void CopyLifted(CappedMerge<Cell>& m, int p, int lo, int hi, Cell lift, int slices,
                std::vector<Cell>& copy) {
  copy.resize(static_cast<std::size_t>(hi - lo + 1) + 2 * kPad);
  Cell* to = copy.data();
  const Cell* g = m.shared.cells;
  const std::ptrdiff_t off = RowOff(m.shared, p);
  const Cell single = static_cast<Cell>(SingleAt(m, p));
  for (int j = 0; j < slices; ++j) {
    const int s0 = lo + static_cast<int>(static_cast<long long>(hi - lo + 1) * j / slices);
    const int s1 = lo + static_cast<int>(static_cast<long long>(hi - lo + 1) * (j + 1) / slices);
    common::AddTask(m.tasks, [=] {
      for (int s = s0; s < s1; ++s) {
        to[kPad + s - lo] = s == 1 ? single : static_cast<Cell>(g[off + s] + lift);
      }
    });
  }
}

// Step p over a long row with a long light child row: the row is copied
// aside (lifted), and each join makes the new cells from the copy, slices
// of them in tasks.
template <class Cell>
void LongStep(CappedMerge<Cell>& m, int p, int slices, std::vector<Cell>& spare,
              std::vector<Cell>& subs) {
  Cell* g = m.shared.cells;
  const std::ptrdiff_t off = RowOff(m.shared, p);
  int sz = SizeAt(m, p + 1) + 1, lo = WindowLo(m, sz), hi = WindowHi(m, sz);
  Cell lift = static_cast<Cell>(SingleAt(m, p) - 2);
  int nodes = 1;
  EachJoin(m, p, [&](int c, int leaves, bool) {
    CopyLifted(m, p, lo, hi, lift, slices, spare);
    subs.clear();
    int kLo = 0, kHi = 0;
    ChildCuts(m, c, leaves, Cell{0}, kLo, kHi, subs);
    common::WaitTasks(m.tasks);
    const int szN = sz + (c == 0 ? leaves : SizeAt(m, c));
    const int loN = WindowLo(m, szN), hiN = WindowHi(m, szN);
    const int pieces = 4 * slices;
    const Cell* w = subs.data();
    const Cell* from = spare.data();
    const std::ptrdiff_t fromOff = kPad - static_cast<std::ptrdiff_t>(lo);
    const bool avx = m.wide;
    for (int j = 0; j < pieces; ++j) {
      const int t1 = hiN - static_cast<int>(static_cast<long long>(hiN - loN + 1) * j / pieces);
      const int t0 =
          hiN - static_cast<int>(static_cast<long long>(hiN - loN + 1) * (j + 1) / pieces) + 1;
      common::AddTask(m.tasks, [=] {
        common::Dispatch(avx, [&]() TREES_INLINE_BODY {
          JoinDown(g, off, from, fromOff, lo, hi, Cell{0}, w, kLo, kHi, t0, t1);
        });
      });
    }
    common::WaitTasks(m.tasks);
    nodes += c == 0 ? leaves : 0;
    lift = 0;
    sz = szN;
    lo = loN;
    hi = hiN;
  });
  if (SizeAt(m, p) >= m.pieceSize) OfferCut(m, MyBest(m), p, g[off + m.pieceSize]);
  OfferLeaves(m, p);
  TellMerged(m, MyBest(m), nodes);
  KeepRow(m, p, m.shared, 0);
}

// The ops of a run of steps from p0 up (none but the first with a long
// light row or many leaves, their joins reaching at most budget cells
// below in all), to ops and subs; nodes counts the nodes they merge.
// Returns the next step after the run.
template <class Cell>
int RunOps(CappedMerge<Cell>& m, int p0, int top, int budget, std::vector<Cell>& subs,
           std::vector<RunOp<Cell>>& ops, int& nodes) {
  ops.clear();
  subs.clear();
  int used = 0, p = p0;
  for (; p >= top; --p) {
    int d = 1;
    bool isLong = HasManyLeaves(m, p);
    EachJoin(m, p, [&](int c, int leaves, bool) {
      const int kHi = c == 0 ? leaves : WindowHi(m, SizeAt(m, c));
      isLong = isLong || kHi > m.split.shortRow;
      d += kHi;
    });
    if (p != p0 && (isLong || used + d > budget || ToKeep(m, p + 1))) break;
    used += d;
    const Cell lift = static_cast<Cell>(SingleAt(m, p) - 2);
    int sz = SizeAt(m, p + 1) + 1;
    bool any = false;
    EachJoin(m, p, [&](int c, int leaves, bool last) {
      RunOp<Cell> o;
      o.p = p;
      o.join = true;
      o.sub = static_cast<int>(subs.size());
      o.first = !any;
      o.last = last;
      o.lift = o.first ? lift : Cell{0};
      ChildCuts(m, c, leaves, o.lift, o.kLo, o.kHi, subs);
      o.sizeA = sz;
      o.sizeN = sz = sz + (c == 0 ? leaves : SizeAt(m, c));
      nodes += c == 0 ? leaves : 0;
      ops.push_back(o);
      any = true;
    });
    if (!any) {
      RunOp<Cell> o;
      o.p = p;
      o.sizeA = o.sizeN = sz;
      o.lift = lift;
      o.first = o.last = true;
      ops.push_back(o);
    }
    OfferLeaves(m, p);
    ++nodes;
  }
  return p;
}

// Slice x0..x1 - 1 of a run, in buf, which holds cells b..x1 - 1 (those
// below x0 there already).
template <class Cell>
void RunSlice(CappedMerge<Cell>& m, Cell* buf, int b, int x0, int x1, int p0,
              const RunOp<Cell>* op, int nops, const Cell* w) {
  const Cell* g = m.shared.cells;
  const int lo0 = WindowLo(m, SizeAt(m, p0 + 1)), hi0 = WindowHi(m, SizeAt(m, p0 + 1));
  for (int x = std::max(x0, p0 + lo0); x <= std::min(x1 - 1, p0 + hi0); ++x) {
    buf[kPad + x - b] = g[kPad + x];
  }
  for (int i = 0; i < nops; ++i) {
    const RunOp<Cell>& o = op[i];
    const int p = o.p;
    const std::ptrdiff_t off = kPad - b + p - 1;  // size s of p at buf[off + s]
    const int loA = WindowLo(m, o.sizeA), hiA = WindowHi(m, o.sizeA);
    const int loN = WindowLo(m, o.sizeN), hiN = WindowHi(m, o.sizeN);
    if (o.first && loA == 1 && p >= b && p < x1) buf[kPad + p - b] = 2;
    const int t0 = std::max(loN, x0 - o.after - p + 1), t1 = std::min(hiN, x1 - p);
    if (t0 <= t1) {
      if (!o.join) {
        if (o.lift != 0) {
          common::Dispatch(m.wide, [&]() TREES_INLINE_BODY {
            LiftRange(buf, off, buf, off, o.lift, t0, t1);
          });
        }
      } else {
        const int aLo = std::max(loA, b - p + 1), aHi = std::min(hiA, x1 - p);
        const Cell* wk = w + o.sub;
        common::Dispatch(m.wide, [&]() TREES_INLINE_BODY {
          JoinDown(buf, off, buf, off, aLo, aHi, o.lift, wk, o.kLo, o.kHi, t0, t1);
        });
      }
    }
    if (o.last && SizeAt(m, p) >= m.pieceSize) {
      const int x = p + m.pieceSize - 1;
      if (x >= x0 && x < x1) OfferCut(m, MyBest(m), p, buf[kPad + x - b]);
    }
  }
  const RunOp<Cell>& o = op[nops - 1];
  const int f0 = o.p + WindowLo(m, o.sizeN) - 1, f1 = o.p + WindowHi(m, o.sizeN) - 1;
  Cell* out = m.shared.cells;
  for (int x = std::max(f0, x0); x <= std::min(f1, x1 - 1); ++x) out[kPad + x] = buf[kPad + x - b];
}

// A run of steps from p0 up, none with a long light child row, over a
// long row, in slices of its cells: each slice takes its cells and, below
// them, as many as the run's joins reach (its ghost), into cells of its
// own, makes every step alone and writes its cells back. Returns the next
// step to make.
template <class Cell>
int StepsInSlices(CappedMerge<Cell>& m, int p0, int top, int slices, std::vector<Cell>& subs,
                  std::vector<Cell>& room, std::vector<RunOp<Cell>>& ops) {
  Cell* g = m.shared.cells;
  const int budget =
      std::max(1, CellsInWindow(m, SizeAt(m, p0 + 1)) / slices / std::max(1, m.split.ghostDiv));
  int nodes = 0;
  const int p = RunOps(m, p0, top, budget, subs, ops, nodes);
  // How far below its cells what comes after each op reaches, and the
  // cells the run reads or makes: U0..U1.
  int reach = 0;
  const int lo0 = WindowLo(m, SizeAt(m, p0 + 1)), hi0 = WindowHi(m, SizeAt(m, p0 + 1));
  int U0 = p0 + lo0, U1 = p0 + hi0;
  for (std::size_t i = ops.size(); i-- > 0;) {
    RunOp<Cell>& o = ops[i];
    o.after = reach;
    reach += o.join ? o.kHi : 0;
    U0 = std::min(U0, o.p + WindowLo(m, o.sizeA) - 1);  // what an op reads reaches lowest
    U1 = std::max(U1, o.p + WindowHi(m, o.sizeN) - 1);
  }
  // Slice j makes cells X[j]..X[j + 1] - 1, from cells of its own at
  // start[j] that hold cells B[j]..X[j + 1] - 1.
  std::vector<int> X(static_cast<std::size_t>(slices) + 1), B(static_cast<std::size_t>(slices));
  std::vector<std::size_t> start(static_cast<std::size_t>(slices) + 1, 0);
  for (int j = 0; j <= slices; ++j) {
    X[static_cast<std::size_t>(j)] =
        U0 + static_cast<int>(static_cast<long long>(U1 - U0 + 1) * j / slices);
  }
  for (std::size_t j = 0; j < static_cast<std::size_t>(slices); ++j) {
    B[j] = std::max(U0, X[j] - reach);
    start[j + 1] = start[j] + static_cast<std::size_t>(X[j + 1] - B[j]) + 2 * kPad;
  }
  room.resize(start[static_cast<std::size_t>(slices)]);
  // The cells below a slice's own go into its cells now: another slice
  // may write them back before this one starts.
  for (std::size_t j = 0; j < static_cast<std::size_t>(slices); ++j) {
    Cell* buf = room.data() + start[j];
    for (int x = std::max(B[j], p0 + lo0); x <= std::min(X[j] - 1, p0 + hi0); ++x) {
      buf[kPad + x - B[j]] = g[kPad + x];
    }
  }
  const RunOp<Cell>* op = ops.data();
  const int nops = static_cast<int>(ops.size());
  const Cell* w = subs.data();
  CappedMerge<Cell>* mp = &m;
  for (std::size_t j = 0; j < static_cast<std::size_t>(slices); ++j) {
    Cell* buf = room.data() + start[j];
    const int x0 = X[j], x1 = X[j + 1], b = B[j];
    if (x0 >= x1) continue;
    common::AddTask(m.tasks, [=] { RunSlice(*mp, buf, b, x0, x1, p0, op, nops, w); });
  }
  common::WaitTasks(m.tasks);
  TellMerged(m, MyBest(m), nodes);
  return p;
}

// The heavy path top..bottom in the merge's own array, its light
// children's rows done: step by step, a long row by slices.
template <class Cell>
void PathSteps(CappedMerge<Cell>& m, int top, int bottom) {
  ClimbPath(m, bottom, bottom, bottom, m.shared, 0);
  std::vector<Cell> spare, cuts, room, subs;  // for long rows: see LongStep and StepsInSlices
  std::vector<RunOp<Cell>> ops;
  int p = bottom - 1;
  while (p >= top) {
    const int slices = SlicesFor(m, CellsInWindow(m, SizeAt(m, p + 1)));
    if (slices == 1 || (m.lay.FirstLight(p) == 0 && SingleAt(m, p) == 2) || HasManyLeaves(m, p)) {
      StepUp(m, p, m.shared, 0, true);
      --p;
    } else if (HasLongChild(m, p)) {
      LongStep(m, p, slices, spare, cuts);
      --p;
    } else {
      p = StepsInSlices(m, p, top, slices, subs, room, ops);
      KeepRow(m, p + 1, m.shared, 0);
    }
  }
}

// The row of the subtree at top, left at its cells: its light subtrees
// first (tasks for the large ones, chunks of the small ones along the
// path), then its heavy path, in segments when it is long.
template <class Cell>
void MergeSubtree(CappedMerge<Cell>& m, int top) {
  const int bottom = PathBottom(m, top);
  long long chunk = 0;
  int from = top;
  CappedMerge<Cell>* mp = &m;
  for (int p = top; p < bottom; ++p) {
    RowChildren(m, p, [&](int c) {
      if (OwnTask(m, c)) {
        common::AddTask(m.tasks, [mp, c] { MergeSubtree(*mp, c); });
      } else {
        chunk += RowWork(m, c);
      }
    });
    if (m.threads > 1 && chunk >= m.taskWork && p + 1 < bottom) {
      common::AddTask(m.tasks, [mp, from, p] { MergeSmall(*mp, from, p); });
      from = p + 1;
      chunk = 0;
    }
  }
  MergeSmall(m, from, bottom - 1);
  common::WaitTasks(m.tasks);
  if (m.threads > 1 && bottom - top + 1 >= m.segment) {
    MergeSegments(m, top, bottom);
  } else {
    PathSteps(m, top, bottom);
  }
}

}  // namespace

double CappedBytes(int cell) {
  const double nodes = n + 2.0, window = std::min<double>(P, n - P + 1.0);
  // The segments of long heavy paths: a path's cells and, for each of its
  // segments, its P - 1 cells below and the row's room. There are none
  // unless a path of 16 P nodes fits.
  const double segments =
      16.0 * P <= n ? n + std::min(kSegmentsEach * 1024.0, n / (8.0 * P)) * (2.0 * P + 2 * kPad)
                    : 0;
  // Once laid out: by position (12 bytes a node), every row's cells, the
  // segments, and a long row's copies (the row stepped, its child's, the
  // slices' room, a thread's scratch) and its leaves' queue (16 bytes a
  // cell). t and sons are given up by then, and their room taken again.
  const double merge = 12.0 * nodes + cell * (nodes + 2.0 * kPad + segments) +
                       (4.0 * cell + 16) * window - 8.0 * nodes;
  return std::max(kLayoutBytes * nodes, merge);
}

bool Narrow(const Layout& lay) {
  // A cut is at most its nodes' single cuts added up; 65535 is above every cut.
  return std::min(lay.allSingle, lay.mostSingle * P) < 65535;
}

template <class Cell>
Answer Capped(const Layout& lay, common::Team& team, void (*tick)(double, double), int* at,
              bool wide, const Split& split, KeptRows<Cell>* keep) {
  Answer answer;
  if (at != nullptr) *at = 0;
  if (lay.reached < P || P < 1) return answer;
  const int window = std::min(P, lay.reached - P + 1);
  const double work = static_cast<double>(lay.reached) * window;
  const int threads = split.taskWork > 0 || work >= 2.0 * kLeastWork ? common::TeamSize(team) : 1;
  CappedMerge<Cell> m{lay};
  m.pieceSize = P;
  m.leaveOut = lay.reached - P;
  m.wide = wide;
  m.split = split;
  m.segment = split.segment > 0 ? split.segment : std::max(64, 16 * P);
  m.tick = tick;
  m.keep = keep != nullptr && !keep->slot.empty() ? keep : nullptr;
  m.best.resize(static_cast<std::size_t>(threads));
  m.scratch.resize(static_cast<std::size_t>(threads));
  m.queues.resize(static_cast<std::size_t>(threads));
  m.store.reset(new Cell[static_cast<std::size_t>(lay.reached) + 1 + 2 * kPad]);
  std::fill(m.store.get(), m.store.get() + kPad + 1, Cell{0});
  std::fill(m.store.get() + kPad + 1 + lay.reached, m.store.get() + lay.reached + 1 + 2 * kPad,
            Cell{0});
  m.shared = PathRows<Cell>{m.store.get(), kPad};
#pragma omp parallel num_threads(threads)
#pragma omp single
  common::Keep(m.tasks.starved, [&] {
    // The work is shared out for the team the region has.
    m.threads = omp_get_num_threads();
    m.taskWork = split.taskWork > 0 ? split.taskWork
                                    : std::max<long long>(kLeastWork,
                                                          static_cast<long long>(
                                                              work / (kGrainsEach * m.threads)));
    m.threads > 1 ? MergeSubtree(m, 1) : MergeAlone(m, 1);
  });
  common::ThrowIfStarved(m.tasks.starved);
  // The least cut, then the lowest top, whichever thread found it.
  int where = 0;
  for (const ThreadBest& f : m.best) {
    if (f.answer.top != 0 && Offer(answer, f.answer.cut, f.answer.top)) where = f.at;
  }
  if (at != nullptr) *at = where;
  return answer;
}

template Answer Capped<std::uint16_t>(const Layout&, common::Team&, void (*)(double, double), int*,
                                      bool, const Split&, KeptRows<std::uint16_t>*);
template Answer Capped<std::uint32_t>(const Layout&, common::Team&, void (*)(double, double), int*,
                                      bool, const Split&, KeptRows<std::uint32_t>*);

}  // namespace tulm
