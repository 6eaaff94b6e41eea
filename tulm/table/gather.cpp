// The merge that the table's writing starts from (rows.h Gather), on a team
// of threads. A light subtree of grain nodes or more is merged by a task of
// its own, and its row waits for its parent's heavy path. A join of two long
// rows is shared: the heavy row is cut in parts, each joins the light row
// apart, and each size takes the least of the parts' cuts. A long heavy path
// of node 1 whose light children are small is swept in windows of sizes,
// one thread a window: a size's cut needs only smaller sizes of the row
// below, so each window makes its sizes of every row from its own cells and
// the few below them that the window under it hands up, step by step; a
// window may trail the one under it, never waits for the one above. Each
// unit's row is counted, offered and kept where it is made (in parts, by
// each window's thread, on a path swept in windows).
// Needs: the plan (tulm/tree Plan), and Rows' kept places and starts set.
// Time: the merge's n(n-1)/2 cell steps at most, shared by the team.
// Memory: GatherCells besides the kept rows. Threads: the team its region
// gets, however many it asked for.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "common/tasks.h"
#include "common/threads.h"
#include "tulm/table/fields.h"
#include "tulm/table/merge.h"
#include "tulm/table/rows.h"

namespace tulm {

namespace {

constexpr int kLeastGrain = 512;   // a light subtree smaller than this stays on its path
constexpr int kSubtreesEach = 32;  // light subtrees of a task's size, a thread, about
constexpr std::int64_t kLeastShare = 1 << 20;      // cell pairs a join needs to be shared
constexpr std::int64_t kLeastTaskPairs = 1 << 19;  // cell pairs each task of a shared join takes
constexpr std::int64_t kLeastSweep = 1 << 21;  // cells a path's steps touch to be swept in windows
constexpr int kLeastWidth = 256;               // sizes of a window, at least
constexpr int kSlide = 1024;                   // steps a window's cells slide before moving back
constexpr int kMostWindows = 8;                // windows of a path, at most
constexpr int kTell = 8;                       // steps a window makes between telling how far it is
constexpr std::int64_t kStepCells = 1024;  // what a window's step costs besides its cells, as cells

// What each thread has of its own, on a line of its own.
struct alignas(64) PerThread {
  Answer answer;
  std::vector<std::uint64_t> tail;  // counts of the sizes from each one up
};

// The steps a window has made, on a line of its own; kGaveUp once it ran
// out of memory (or the one under it did).
struct alignas(64) WindowMark {
  std::atomic<int> steps{0};
};
constexpr int kGaveUp = 1 << 30;

// The merge on the team: the tree, the rows it fills, how it shares the
// work, and what each thread and each task keeps.
template <class Cell>
struct Gathering {
  const Tree& tree;
  Rows<Cell>& rows;
  bool wide;
  int threads;
  int grain;           // light subtrees this large are tasks
  std::int64_t share;  // joins of this many cell pairs are shared
  std::int64_t sweep;  // paths whose steps touch this many cells go in windows
  int width;           // sizes of a window, at least
  bool counted;        // whether fields can be wider than three
  std::vector<PerThread> own;
  common::Tasks tasks;
};

// Rows of light children made before their path, by node: where each is.
template <class Cell>
using Ready = std::vector<std::pair<int, const Cell*>>;

template <class Cell>
bool IsTask(const Gathering<Cell>& g, int c) {
  return g.threads > 1 && nr[c] >= g.grain;
}

int UnitLength(const Tree& tree, int u) { return tree.dep[tree.low[u]] - tree.dep[u] + 1; }

template <class Cell>
const Cell* ReadyRow(const Ready<Cell>& ready, int c) {
  return std::lower_bound(ready.begin(), ready.end(), c,
                          [](const std::pair<int, const Cell*>& r, int v) { return r.first < v; })
      ->second;
}

// The largest of len cells.
template <class Cell>
long long Largest(const Cell* row, int len, bool wide) {
  Cell most = 0;
  Extra(row, len, wide, &most);
  return most;
}

// tail[s - lo] for s in lo..c0: the wide characters of sizes s..hi-1 of
// cells (cells[x] the cut of size lo + x); returns the largest of them.
template <class Cell>
long long WideTails(std::vector<std::uint64_t>& tail, const Cell* cells, int lo, int hi, int c0,
                    bool wide) {
  tail.resize(static_cast<std::size_t>(c0 - lo + 1));
  Cell top = 0;
  std::uint64_t e = c0 < hi ? Extra(cells + (c0 - lo), hi - c0, wide, &top) : 0;
  long long most = top;
  tail[static_cast<std::size_t>(c0 - lo)] = e;
  for (int s = c0 - 1; s >= lo; --s) {
    e += cells[s - lo] >= 1000 ? Extra(cells + (s - lo), 1, wide) : 0;
    most = std::max<long long>(most, cells[s - lo]);
    tail[static_cast<std::size_t>(s - lo)] = e;
  }
  return most;
}

// Sizes lo..hi-1 of the row of unit top u (cells[x] the cut of size lo + x),
// whose unit has r nodes (nodes[j] the node j below u, or found down the
// heavy path when nodes is null), no cell above most: their wide characters
// counted into each of the unit's rows (apart: other threads add other sizes
// of the same rows), the pieces of P nodes among them offered, and the cells
// kept when the unit is. Returns a bound on the cells again, their largest
// when they were counted.
template <class Cell>
long long RecordPart(Gathering<Cell>& g, int u, int r, const int* nodes, const Cell* cells, int lo,
                     int hi, bool apart, long long most) {
  PerThread& me = g.own[static_cast<std::size_t>(omp_get_thread_num())];
  // The unit's node j has the sizes from j + 1 on.
  const int c0 = std::max(lo, std::min(hi, r));
  const bool count = g.counted && most >= 1000;  // else every field is three wide
  if (count) most = WideTails(me.tail, cells, lo, hi, c0, g.wide);
  for (int j = 0, y = u; j < r; ++j) {
    if (j > 0) y = nodes != nullptr ? nodes[j] : g.tree.heavy[y];
    if (count) {
      const std::uint64_t e =
          me.tail[static_cast<std::size_t>(std::min(std::max(lo, j + 1), c0) - lo)];
      if (!apart) {
        g.rows.extra[static_cast<std::size_t>(y)] = e;
      } else if (e != 0) {
        __atomic_fetch_add(&g.rows.extra[static_cast<std::size_t>(y)], e, __ATOMIC_RELAXED);
      }
    }
    const int s = j + P;  // the size of u's row that is y's piece of P nodes
    if (s >= lo && s < hi) Offer(me.answer, static_cast<int>(cells[s - lo]), y);
  }
  if (g.rows.kept[static_cast<std::size_t>(u)] >= 0) {
    std::memcpy(g.rows.store.get() + g.rows.kept[static_cast<std::size_t>(u)] + (lo - 1), cells,
                sizeof(Cell) * static_cast<std::size_t>(hi - lo));
  }
  return most;
}

// The work of the cells 0..z-1 of a join of m and s cells: each cell one
// step, and one for each pair of sizes that makes it (cell z' takes the
// pairs of cells i, j with i + j = z' - 1).
std::int64_t WorkBelow(std::int64_t m, std::int64_t s, std::int64_t z) {
  const std::int64_t lo = std::min(m, s), hi = std::max(m, s), q = std::max<std::int64_t>(0, z - 1);
  auto rising = [](std::int64_t x) { return x * (x + 1) / 2; };
  std::int64_t pairs;  // pairs with i + j < q
  if (q <= lo) {
    pairs = rising(q);
  } else if (q <= hi) {
    pairs = rising(lo) + (q - lo) * lo;
  } else {
    pairs = lo * hi - rising(std::max<std::int64_t>(0, m + s - 1 - q));
  }
  return z + pairs;
}

// The cells of a join of m and s cells into row, kept up to end, cut into
// count ranges of about the same work, each begun on a cache line of its
// own so that no two threads write one line: range k is first[k]..
// first[k + 1] - 1.
template <class Cell>
std::vector<int> EvenRanges(const Cell* row, int m, int s, int end, int count) {
  constexpr std::uintptr_t kLine = 64 / sizeof(Cell);  // cells a cache line holds
  const std::uintptr_t off = (reinterpret_cast<std::uintptr_t>(row) / sizeof(Cell)) % kLine;
  const std::int64_t all = WorkBelow(m, s, end);
  std::vector<int> first(1, 0);
  for (int k = 1; k < count; ++k) {
    const std::int64_t want = all * k / count;
    int lo = first.back(), hi = end;  // the least z whose work below reaches want
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (WorkBelow(m, s, mid) < want) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    const std::uintptr_t line = (static_cast<std::uintptr_t>(lo) + off) / kLine * kLine;
    const int z = line >= off ? static_cast<int>(line - off) : 0;
    if (z > first.back() && z < end) first.push_back(z);
  }
  first.push_back(end);
  return first;
}

// Join(row, m, sub, s, cap) shared by the team: the cells cut into ranges of
// about the same work, each made by a task from a copy of row's cuts in
// spare (which has room for m cells).
template <class Cell>
void ShareJoin(Gathering<Cell>& g, Cell* row, int m, const Cell* sub, int s, int cap, Cell* spare) {
  const int end = std::min(m + s, cap);
  std::copy(row, row + m, spare);
  const std::int64_t pairs = static_cast<std::int64_t>(std::min(m, end)) * std::min(s, end);
  const int count =
      static_cast<int>(std::min<std::int64_t>(g.threads, pairs / kLeastTaskPairs + 1));
  const std::vector<int> first = EvenRanges(row, m, s, end, count);
  const bool wide = g.wide;
  for (std::size_t k = 0; k + 1 < first.size(); ++k) {
    const int lo = first[k], hi = first[k + 1];
    common::AddTask(g.tasks, [row, spare, m, sub, s, lo, hi, wide] {
      JoinRange(row, static_cast<const Cell*>(spare), m, sub, s, lo, hi, wide);
    });
  }
  common::WaitTasks(g.tasks);
}

// Joins as Join does, or shared between threads when long.
template <class Cell>
void JoinOrShare(Gathering<Cell>& g, Cell* row, int m, const Cell* sub, int s, int cap,
                 Cell* spare) {
  if (g.threads > 1 && static_cast<std::int64_t>(m) * s >= g.share) {
    ShareJoin(g, row, m, sub, s, cap, spare);
  } else {
    Join(row, m, sub, s, cap, spare, g.wide);
  }
}

// Cells for the rows of a path and of its light children that are not
// tasks, and room for a copy of a row.
template <class Cell>
struct Stack {
  std::unique_ptr<Cell[]> cells, spare;
  std::size_t sp = 0;  // cells in use
};

// A stack for the path from top: top's row, and twice the largest of its
// light children that are not tasks (each light child's row, with its own
// light children's above it, takes at most that).
template <class Cell>
Stack<Cell> StackFor(const Gathering<Cell>& g, int top) {
  const int light = std::min(g.threads > 1 ? g.grain - 1 : nr[top], nr[top] / 2);
  return Stack<Cell>{
      std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(nr[top]) + 2 * light + 2]),
      std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(nr[top]) + 1]), 0};
}

// The rows of the heavy path from top down on stack, as MergeUnits makes
// them, the light children that are tasks from ready; returns top's row,
// which stays on the stack. No cut of a row is above the bound kept for it
// (a cut of u is one of its heavy child's plus u's lift, plus for the sizes
// past the heavy subtree's those of light children's pieces, each less 2),
// so that only rows whose bound reaches 1000 are searched for wide fields.
template <class Cell>
Cell* MergePath(Gathering<Cell>& g, int top, Stack<Cell>& stack, const Ready<Cell>* ready) {
  const Tree& tree = g.tree;
  Cell* base = stack.cells.get() + stack.sp;
  stack.sp += static_cast<std::size_t>(nr[top]);
  int d = 0;
  int u = Bottom(ByNode{tree}, top, d);
  Cell* row = base + d;
  row[0] = static_cast<Cell>(Single(u));
  int m = 1;
  long long most = Single(u);
  if (tree.unit[u] == u) most = RecordPart(g, u, 1, nullptr, row, 1, 2, false, most);
  const ByNode view{tree};
  auto join = [&g](Cell* into, int len, const Cell* sub, int s, int cap, Cell* spare, bool) {
    JoinOrShare(g, into, len, sub, s, cap, spare);
  };
  while (u != top) {
    u = t[u];
    --row;
    const std::size_t mark = stack.sp;
    long long light = 0;  // what the light children's pieces add, at most
    m = Step(
        row, m, u, n + 1,
        [&](int c) -> const Cell* {
          const Cell* sub = ready != nullptr && IsTask(g, c) ? ReadyRow(*ready, c)
                                                             : MergePath<Cell>(g, c, stack, nullptr);
          if (g.counted) light += std::max(0LL, Largest(sub, nr[c], g.wide) - 2);
          return sub;
        },
        [&](int) { stack.sp = mark; }, stack.spare.get(), view, g.wide, true, join);
    most = std::max<long long>(Single(u), most + Lift(u) + light);
    if (tree.unit[u] == u) {
      most = RecordPart(g, u, UnitLength(tree, u), nullptr, row, 1, nr[u] + 1, false, most);
    }
  }
  return base;
}

// The subtree of node h, a heavy path's top: its rows made, counted,
// offered and kept, and h's row into out when given. Its light subtrees of
// a task's size are tasks of their own, all made before the path's sweep.
template <class Cell>
void SolveSubtree(Gathering<Cell>& g, int h, Cell* out) {
  const Tree& tree = g.tree;
  std::vector<std::unique_ptr<Cell[]>> made;
  Ready<Cell> ready;
  if (g.threads > 1) {
    for (int u = h; u != 0; u = tree.heavy[u]) {
      for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
        if (c == tree.heavy[u] || !IsTask(g, c)) continue;
        made.emplace_back(new Cell[static_cast<std::size_t>(nr[c])]);
        Cell* row = made.back().get();
        ready.emplace_back(c, row);
        common::AddTask(g.tasks, [&g, c, row] { SolveSubtree(g, c, row); });
      }
    }
    common::WaitTasks(g.tasks);
    std::sort(ready.begin(), ready.end());
  }
  Stack<Cell> stack = StackFor(g, h);
  const Cell* row = MergePath(g, h, stack, &ready);
  if (out != nullptr) std::copy(row, row + nr[h], out);
}

// node 1's heavy path swept in windows: its nodes top first, the sizes the
// light children of each add, the windows' first sizes, the light
// children's rows, and what each window hands up to the one above it.
template <class Cell>
struct PathWindows {
  std::vector<int> node;   // node[i], i = 0 the root
  std::vector<int> light;  // the sizes the light children of node[i] add
  std::vector<int> first;  // window k has sizes first[k]..first[k + 1] - 1
  int reach = 0;           // sizes a step reads under a size, at most, and one
  // What the steps need, read front to back: node[i]'s subtree size, lift
  // and single cut, its unit's nodes when it is a unit's top (else 0), and
  // its light children, lb[i]..lb[i + 1] - 1 among those of the path:
  // their sizes, single cuts, rows (in pool) and largest cuts less 2 (when
  // fields are counted; else 0), and what those add up to at node[i].
  std::vector<int> size, lift, single, unit, lb, kidSize, kidCut;
  std::vector<const Cell*> kidRow;
  std::vector<long long> lightMost;
  std::unique_ptr<Cell[]> pool;
  // up[k]: what window k - 1 hands up to window k, the cells each step
  // reads under first[k]; those after step i from at[i] on.
  std::vector<std::unique_ptr<Cell[]>> up;
  std::vector<std::int64_t> at;
  std::unique_ptr<WindowMark[]> mark;  // the steps of each window
};

template <class Cell>
int WindowCount(const PathWindows<Cell>& w) {
  return static_cast<int>(w.first.size()) - 1;
}

// node 1's heavy path, top first, the sizes the light children of each of
// its nodes add, and the most a step reads under a size.
template <class Cell>
void RootPath(const Tree& tree, PathWindows<Cell>& w) {
  for (int u = 1; u != 0; u = tree.heavy[u]) {
    int s = 0;
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) s += c == tree.heavy[u] ? 0 : nr[c];
    w.node.push_back(u);
    w.light.push_back(s);
    w.reach = std::max(w.reach, s + 1);
  }
}

// work[s]: the steps of the path's nodes that touch size s (each a pass over
// its row's cells, or a count of them); reaching[s]: the rows that reach it.
// Returns the cells all steps touch.
std::int64_t SizeWork(const Tree& tree, const std::vector<int>& node,
                      std::vector<std::int64_t>& work, std::vector<std::int64_t>& reaching) {
  const int most = nr[1];
  work.assign(static_cast<std::size_t>(most) + 2, 0);
  reaching = work;
  std::int64_t all = 0;
  for (int u : node) {
    const int touches = (Free(tree, u) ? 0 : 1) + (tree.unit[u] == u ? 1 : 0);
    work[static_cast<std::size_t>(nr[u])] += touches;
    reaching[static_cast<std::size_t>(nr[u])] += 1;
    all += static_cast<std::int64_t>(touches) * nr[u];
  }
  for (int s = most - 1; s >= 1; --s) {
    work[static_cast<std::size_t>(s)] += work[static_cast<std::size_t>(s) + 1];
    reaching[static_cast<std::size_t>(s)] += reaching[static_cast<std::size_t>(s) + 1];
  }
  return all;
}

// Sizes 1..most cut into windows of about budget each, at least least sizes
// wide: the cells its steps touch, and what each step of a window costs
// itself. Into first (window k has sizes first[k]..first[k + 1] - 1); the
// windows.
int SplitSizes(const std::vector<std::int64_t>& work, const std::vector<std::int64_t>& reaching,
               int least, std::int64_t budget, std::vector<int>& first) {
  const int most = nr[1];
  first.assign(1, 1);
  std::int64_t cost = kStepCells * reaching[1];
  for (int s = 1; s <= most; ++s) {
    cost += work[static_cast<std::size_t>(s)];
    if (cost >= budget && s + 1 - first.back() >= least && most - s >= least) {
      first.push_back(s + 1);
      cost = kStepCells * reaching[static_cast<std::size_t>(s) + 1];
    }
  }
  first.push_back(most + 1);
  return static_cast<int>(first.size()) - 1;
}

// The windows for node 1's heavy path on a team of team threads, or none
// (first empty) when it is better swept whole: count windows at most (no
// more than the team, which runs one a thread), of the least budget that
// needs no more.
template <class Cell>
PathWindows<Cell> PlanWindows(const Gathering<Cell>& g, int team) {
  PathWindows<Cell> w;
  if (team <= 1) return w;
  RootPath(g.tree, w);
  std::vector<std::int64_t> work, reaching;
  const std::int64_t all = SizeWork(g.tree, w.node, work, reaching);
  const int least = std::max(g.width, 2 * w.reach);
  const int count = std::min({team, kMostWindows, nr[1] / least});
  if (all < g.sweep || count < 2) return w;
  // The least budget that needs count windows at most, to a 512th: no less
  // than a count-th of the work, no more than all of it in one window.
  std::int64_t lo = std::max<std::int64_t>(1, all / count),
               hi = all + kStepCells * reaching[1] * count + 1;
  while (hi - lo > hi / 512) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (SplitSizes(work, reaching, least, mid, w.first) <= count) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (SplitSizes(work, reaching, least, hi, w.first) < 2) w.first.clear();
  return w;
}

// The tables of w's path that its steps read, and the places of its light
// children's rows in the pool.
template <class Cell>
void PathTables(const Gathering<Cell>& g, PathWindows<Cell>& w) {
  const Tree& tree = g.tree;
  std::int64_t cells = 0;
  for (int s : w.light) cells += s;
  w.pool.reset(new Cell[static_cast<std::size_t>(cells) + 1]);
  std::size_t kids = 0;
  for (int u : w.node) {
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) kids += c != tree.heavy[u];
  }
  for (std::vector<int>* v : {&w.size, &w.lift, &w.single, &w.unit, &w.lb}) {
    v->reserve(w.node.size() + 1);
  }
  w.kidSize.reserve(kids);
  w.kidCut.reserve(kids);
  w.kidRow.reserve(kids);
  Cell* at = w.pool.get();
  for (int u : w.node) {
    w.size.push_back(nr[u]);
    w.lift.push_back(Lift(u));
    w.single.push_back(Single(u));
    w.unit.push_back(tree.unit[u] == u ? UnitLength(tree, u) : 0);
    w.lb.push_back(static_cast<int>(w.kidSize.size()));
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
      if (c == tree.heavy[u]) continue;
      w.kidSize.push_back(nr[c]);
      w.kidCut.push_back(Single(c));
      w.kidRow.push_back(at);
      at += nr[c];
    }
  }
  w.lb.push_back(static_cast<int>(w.kidSize.size()));
}

// The rows of the light subtrees in batch, one after another on one stack,
// each into its place.
template <class Cell>
void BatchRows(Gathering<Cell>& g, const std::vector<std::pair<int, Cell*>>& batch) {
  int most = 0;
  for (const auto& b : batch) most = std::max(most, nr[b.first]);
  Stack<Cell> stack{std::unique_ptr<Cell[]>(new Cell[2 * static_cast<std::size_t>(most) + 2]),
                    std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(most) + 1]), 0};
  for (const auto& b : batch) {
    stack.sp = 0;
    const Cell* row = MergePath<Cell>(g, b.first, stack, nullptr);
    std::copy(row, row + nr[b.first], b.second);
  }
}

// The rows of w's light children, into their places: a leaf's at once,
// those of a task's size by tasks of their own, the rest in batches of
// about as many nodes. Does not wait for them.
template <class Cell>
void StartLightRows(Gathering<Cell>& g, PathWindows<Cell>& w) {
  const Tree& tree = g.tree;
  std::vector<std::pair<int, Cell*>> batch;
  int nodes = 0;
  auto flush = [&] {
    if (batch.empty()) return;
    common::AddTask(g.tasks, [&g, batch] { BatchRows(g, batch); });
    batch.clear();
    nodes = 0;
  };
  PerThread& me = g.own[static_cast<std::size_t>(omp_get_thread_num())];
  Cell* at = w.pool.get();  // as PathTables placed them
  for (int u : w.node) {
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
      if (c == tree.heavy[u]) continue;
      if (nr[c] == 1) {  // a leaf: its row is its single cut, which Step knows
        *at = static_cast<Cell>(Single(c));
        if (g.counted && Single(c) >= 1000) {
          RecordPart(g, c, 1, nullptr, at, 1, 2, false, Single(c));
        } else {  // no wide field: only the piece of P = 1 node and the kept cell
          if (P == 1) Offer(me.answer, Single(c), c);
          if (g.rows.kept[static_cast<std::size_t>(c)] >= 0) {
            g.rows.store[static_cast<std::size_t>(g.rows.kept[static_cast<std::size_t>(c)])] = *at;
          }
        }
      } else if (nr[c] >= g.grain) {
        common::AddTask(g.tasks, [&g, c, at] { SolveSubtree(g, c, at); });
      } else {
        batch.emplace_back(c, at);
        nodes += nr[c];
        if (nodes >= g.grain) flush();
      }
      at += nr[c];
    }
  }
  flush();
}

// Room for what each window hands up to the one above, and the marks of
// the windows' steps. After step i (the row of node[last - i]), the next
// step reads its light children's sizes and one under each window's first
// size.
template <class Cell>
void HandUpRoom(PathWindows<Cell>& w) {
  const int count = WindowCount(w);
  const int last = static_cast<int>(w.node.size()) - 1;
  w.at.assign(static_cast<std::size_t>(last) + 1, 0);
  for (int i = 0; i < last; ++i) {
    w.at[static_cast<std::size_t>(i) + 1] =
        w.at[static_cast<std::size_t>(i)] + w.light[static_cast<std::size_t>(last - i - 1)] + 1;
  }
  w.up.resize(static_cast<std::size_t>(count));
  for (int k = 1; k < count; ++k) {
    w.up[static_cast<std::size_t>(k)].reset(new Cell[static_cast<std::size_t>(w.at.back()) + 1]);
  }
  w.mark.reset(new WindowMark[static_cast<std::size_t>(count)]);
}

// What the light children's pieces add to a cut of each node of the path,
// at most (when fields are counted).
template <class Cell>
void LightBounds(const Gathering<Cell>& g, PathWindows<Cell>& w) {
  w.lightMost.assign(w.node.size(), 0);
  if (!g.counted) return;
  for (std::size_t i = 0; i < w.node.size(); ++i) {
    for (int j = w.lb[i]; j < w.lb[i + 1]; ++j) {
      const std::size_t c = static_cast<std::size_t>(j);
      if (w.kidSize[c] > 1) {
        w.lightMost[i] += std::max(0LL, Largest(w.kidRow[c], w.kidSize[c], g.wide) - 2);
      }
    }
  }
}

// The tables of w's path and the rows of its light children, waited for.
template <class Cell>
void LightRows(Gathering<Cell>& g, PathWindows<Cell>& w) {
  PathTables(g, w);
  StartLightRows(g, w);
  HandUpRoom(w);
  common::WaitTasks(g.tasks);
  LightBounds(g, w);
}

// What Step needs of a path swept in windows, from its tables: a node
// is -1 less its place on the path, a light child 1 more than its place
// among the path's light children.
template <class Cell>
struct PathView {
  const PathWindows<Cell>& w;
};
template <class Cell>
int Lift(const PathView<Cell>& v, int u) {
  return v.w.lift[static_cast<std::size_t>(-1 - u)];
}
template <class Cell>
int Single(const PathView<Cell>& v, int x) {
  return x < 0 ? v.w.single[static_cast<std::size_t>(-1 - x)]
               : v.w.kidCut[static_cast<std::size_t>(x - 1)];
}
template <class Cell>
int Size(const PathView<Cell>& v, int d) {
  return v.w.kidSize[static_cast<std::size_t>(d - 1)];
}
template <class Cell>
int FirstLight(const PathView<Cell>& v, int u) {
  const std::size_t i = static_cast<std::size_t>(-1 - u);
  return v.w.lb[i] < v.w.lb[i + 1] ? v.w.lb[i] + 1 : 0;
}
template <class Cell>
int NextLight(const PathView<Cell>& v, int u, int d) {
  return d < v.w.lb[static_cast<std::size_t>(-u)] ? d + 1 : 0;
}
template <class Cell>
int PastLeaves(const PathView<Cell>& v, int u, int d, int& leaves) {
  for (; d != 0 && Size(v, d) == 1 && Single(v, d) == 1; d = NextLight(v, u, d)) ++leaves;
  return d;
}

// A window's cells: its sizes lo..hi-1 of the current row and reach sizes
// under lo, in a stretch of their own where each row lies one cell in
// front of the row below; the bound on its cuts and how far the window
// under it is known to be.
template <class Cell>
struct WindowCells {
  int lo, hi, reach;
  std::size_t span;  // hi - lo + reach
  std::unique_ptr<Cell[]> cells, spare;
  std::size_t at = kSlide;  // the current row's size s lies at cells[at + s - lo + reach]
  long long most = 0;       // no cut of the window's cells is above it
  int below = 0;            // the steps the window under this one is known to have made
};

template <class Cell>
Cell* WindowCell(WindowCells<Cell>& c, int s) {
  return c.cells.get() + c.at + static_cast<std::size_t>(s - c.lo + c.reach);
}

// Waits until window k has made steps steps, made holding what it is
// known to have made; false when it gave up.
template <class Cell>
bool AwaitSteps(const PathWindows<Cell>& w, int k, int steps, int& made) {
  for (int spins = 0; made < steps; ++spins) {
    made = w.mark[k].steps.load(std::memory_order_acquire);
    if (made < steps && spins >= 64) std::this_thread::yield();
  }
  return made < kGaveUp;
}

// The row below's sizes from the least a step of node[i] reads (its light
// children's sizes under the window's first) to lo - 1, handed up by the
// window under this one for step `step`, one cell up; false when it gave
// up.
template <class Cell>
bool TakeFromBelow(const PathWindows<Cell>& w, int k, int step, int i, WindowCells<Cell>& c) {
  const int down = w.size[static_cast<std::size_t>(i) + 1];  // the row below's sizes
  const int from = std::max(1, c.lo - 1 - w.light[static_cast<std::size_t>(i)]);
  if (!AwaitSteps(w, k - 1, step, c.below)) return false;
  const Cell* got =
      w.up[static_cast<std::size_t>(k)].get() + w.at[static_cast<std::size_t>(step) - 1];
  for (int s = from; s <= std::min(c.lo - 1, down); ++s) {
    *WindowCell(c, s + 1) = got[s - from];
    c.most = std::max<long long>(c.most, got[s - from]);
  }
  return true;
}

// The window's sizes of node[i]'s row from the row below: the step in a
// frame whose cell x is size from + x of this row and from + x - 1 of the
// row below; the sizes under lo come out wrong, and none of the window's
// reads them.
template <class Cell>
void WindowStep(const PathWindows<Cell>& w, int i, WindowCells<Cell>& c, bool wide) {
  const int down = w.size[static_cast<std::size_t>(i) + 1];
  const int sz = w.size[static_cast<std::size_t>(i)];
  const int from = std::max(1, c.lo - 1 - w.light[static_cast<std::size_t>(i)]);
  const int off = from - 1;
  Step(
      WindowCell(c, from), std::min(down, c.hi - 1) - off, -1 - i, std::min(sz, c.hi - 1) - off,
      [&](int d) { return w.kidRow[static_cast<std::size_t>(d - 1)]; }, [](int) {}, c.spare.get(),
      PathView<Cell>{w}, wide, false);
  c.most = std::max<long long>(
      c.lo == 1 ? w.single[static_cast<std::size_t>(i)] : 0,
      c.most + w.lift[static_cast<std::size_t>(i)] + w.lightMost[static_cast<std::size_t>(i)]);
}

// What the window above reads at the step after `step`: sizes from its
// first less the light children's sizes there, less one, up to top - 1.
template <class Cell>
void HandUp(PathWindows<Cell>& w, int k, int step, int i, int top, WindowCells<Cell>& c) {
  const int from = c.hi - 1 - w.light[static_cast<std::size_t>(i) - 1];
  Cell* to = w.up[static_cast<std::size_t>(k) + 1].get() + w.at[static_cast<std::size_t>(step)];
  for (int s = std::max(c.lo, from); s < top; ++s) to[s - from] = *WindowCell(c, s);
}

// The steps of window k, from the bottom of the path up: step `step` makes
// the row of node[last - step], its sizes under the window's first from
// the window under it, which it waits for (so a window trails the one
// under it, and never waits for the one above).
template <class Cell>
void WindowSteps(Gathering<Cell>& g, PathWindows<Cell>& w, int k) {
  const int lo = w.first[static_cast<std::size_t>(k)],
            hi = w.first[static_cast<std::size_t>(k) + 1];
  const std::size_t span = static_cast<std::size_t>(hi - lo + w.reach);
  WindowCells<Cell> c{lo,
                      hi,
                      w.reach,
                      span,
                      std::unique_ptr<Cell[]>(new Cell[span + kSlide]),
                      std::unique_ptr<Cell[]>(new Cell[span + 1])};
  const int last = static_cast<int>(w.node.size()) - 1;
  const bool above = k + 1 < WindowCount(w);
  for (int step = 0; step <= last; ++step) {
    const int i = last - step;  // the node's place on the path
    const int sz = w.size[static_cast<std::size_t>(i)];
    if (c.at == 0) {  // the stretch's cells back to its top
      std::memmove(c.cells.get() + kSlide, c.cells.get(), sizeof(Cell) * span);
      c.at = kSlide;
    }
    --c.at;
    if (sz >= lo) {
      if (step == 0) {
        *WindowCell(c, 1) = static_cast<Cell>(w.single[static_cast<std::size_t>(i)]);  // window 0
        c.most = w.single[static_cast<std::size_t>(i)];
      } else {
        if (k > 0 && !TakeFromBelow(w, k, step, i, c)) {
          w.mark[k].steps.store(kGaveUp, std::memory_order_release);
          return;
        }
        WindowStep(w, i, c, g.wide);
      }
      const int top = std::min(hi, sz + 1);
      if (w.unit[static_cast<std::size_t>(i)] > 0) {
        c.most =
            RecordPart(g, w.node[static_cast<std::size_t>(i)], w.unit[static_cast<std::size_t>(i)],
                       w.node.data() + i, WindowCell(c, lo), lo, top, true, c.most);
      }
      if (above && step < last) HandUp(w, k, step, i, top, c);
    }
    // Told now and then, not to take the line from the window above
    // at every step.
    if (step % kTell == kTell - 1 || step == last) {
      w.mark[k].steps.store(step + 1, std::memory_order_release);
    }
  }
}

// Window k of w's path, run by a thread of its own while every other
// thread runs another.
template <class Cell>
void RunWindow(Gathering<Cell>& g, PathWindows<Cell>& w, int k) {
  try {
    WindowSteps(g, w, k);
  } catch (const std::bad_alloc&) {
    g.tasks.starved.store(true);
    w.mark[k].steps.store(kGaveUp, std::memory_order_release);
  }
}

// The rows that keep marks (every unit when keep is empty), where each is
// kept, and room for them.
template <class Cell>
void KeptPlaces(const Tree& tree, const std::vector<char>& keep, Rows<Cell>& rows) {
  const bool all = keep.empty();
  rows.kept.assign(static_cast<std::size_t>(n) + 1, -1);
  std::int64_t cells = 0;
  for (int v : tree.order) {
    if (tree.unit[v] == v && (all || keep[static_cast<std::size_t>(v)])) {
      rows.kept[static_cast<std::size_t>(v)] = cells;
      cells += nr[v];
    }
  }
  rows.store.reset(new Cell[static_cast<std::size_t>(cells) + 1]);
}

// Each unit's nearest kept unit at or below it on its heavy path, or the
// path's bottom unit: where a row made again starts.
template <class Cell>
void RowStarts(const Tree& tree, Rows<Cell>& rows) {
  rows.from.assign(static_cast<std::size_t>(n) + 1, 0);
  for (std::size_t k = tree.order.size(); k-- > 0;) {  // children before parents
    const int u = tree.order[k];
    if (tree.unit[u] != u) continue;
    const int below = tree.heavy[tree.low[u]] != 0 ? tree.unit[tree.heavy[tree.low[u]]] : 0;
    rows.from[static_cast<std::size_t>(u)] =
        rows.kept[static_cast<std::size_t>(u)] >= 0 || below == 0
            ? u
            : rows.from[static_cast<std::size_t>(below)];
  }
}

// The merge on the team the region gets (g.threads asked for, perhaps
// fewer had): node 1's heavy path in windows when it is long enough (its
// light children's rows first, then a window a thread of the team), else
// the subtree of node 1 by tasks.
template <class Cell>
void MergeOnTeam(Gathering<Cell>& g) {
  PathWindows<Cell> w;
#pragma omp parallel num_threads(g.threads)
  {
#pragma omp single
    common::Keep(g.tasks.starved, [&] {
      g.threads = omp_get_num_threads();  // before any task reads it
      w = PlanWindows(g, g.threads);
      if (w.first.empty()) {
        SolveSubtree<Cell>(g, 1, nullptr);
      } else {
        LightRows(g, w);
      }
    });
    const int k = omp_get_thread_num();
    if (!g.tasks.starved.load() && k < WindowCount(w)) RunWindow(g, w, k);
  }
  common::ThrowIfStarved(g.tasks.starved);
}

}  // namespace

template <class Cell>
Rows<Cell> Gather(const Tree& tree, const std::vector<char>& keep, int threads, bool wide,
                  const Split& split) {
  Rows<Cell> rows;
  KeptPlaces(tree, keep, rows);
  RowStarts(tree, rows);
  rows.extra.assign(static_cast<std::size_t>(n) + 1, 0);
  threads = std::max(1, threads);
  Gathering<Cell> g{
      tree,
      rows,
      wide,
      threads,
      split.taskNodes > 0 ? split.taskNodes : std::max(kLeastGrain, n / (kSubtreesEach * threads)),
      split.shareCells > 0 ? split.shareCells : kLeastShare,
      split.windowWork > 0 ? split.windowWork : kLeastSweep,
      split.windowWidth > 0 ? split.windowWidth : kLeastWidth,
      n >= 1000,  // below, no cut reaches 1000
      std::vector<PerThread>(static_cast<std::size_t>(threads)),
      {}};
  if (threads > 1) {
    MergeOnTeam(g);
  } else {
    SolveSubtree<Cell>(g, 1, nullptr);
  }
  for (const PerThread& s : g.own) {
    if (s.answer.top != 0) Offer(rows.answer, s.answer.cut, s.answer.top);
  }
  return rows;
}

double GatherCells(int threads) {
  // One thread: the stack and its spare row, as MergeUnits's. A team: the stacks of the sweeps
  // at once (of disjoint subtrees, and a grain each for their light
  // children), the rows waiting for their paths and a shared join's parts;
  // or for node 1's path in windows, its light children's rows, what each
  // window hands up (the cells its steps read under the next window, at
  // most n) and the windows' own cells.
  if (threads <= 1) return 3.0 * n + 3;
  return std::max(6.0 * n, (kMostWindows + 2.0) * n) + 3.0 * threads * (kSlide + 2 * kLeastGrain);
}

template Rows<std::uint16_t> Gather<std::uint16_t>(const Tree&, const std::vector<char>&, int, bool,
                                                   const Split&);
template Rows<std::uint32_t> Gather<std::uint32_t>(const Tree&, const std::vector<char>&, int, bool,
                                                   const Split&);

}  // namespace tulm
