// The merge that the table's writing starts from (rows.h Gather), on a team
// of threads. A light subtree of grain nodes or more is merged by a task of
// its own, and its row waits for its parent's heavy path. A join of two long
// rows is shared: the heavy row is cut in pieces, each joins the light row
// apart, and each size takes the least of the pieces' cuts. A long heavy
// path whose light children are small is swept in windows of sizes, one
// thread a window: a size's cut needs only smaller sizes of the row below,
// so each window makes its sizes of every row from its own cells and the
// few below them that the window under it hands up, step by step; a window
// may trail the one under it, never waits for the one above. Each unit's
// row is counted, offered and kept where it is made (in parts, by each
// window's thread, on a path swept in windows).
#include <omp.h>

#include <algorithm>
#include <atomic>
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

constexpr int kLeastGrain = 512;  // a light subtree smaller than this stays on its path
constexpr int kGrainsEach = 32;   // light subtrees of a task's size, a thread, about
constexpr std::int64_t kLeastShare = 1 << 20;  // cell pairs a join needs to be shared
constexpr std::int64_t kLeastSweep = 1 << 21;  // cells a path's steps touch to be swept in windows
constexpr int kLeastPiece = 256;               // heavy cells each piece of a shared join takes
constexpr int kLeastWidth = 256;               // sizes of a window, at least
constexpr int kSlide = 1024;                   // steps a window's cells slide before moving back
constexpr int kMostWindows = 8;                // windows of a path, at most
constexpr int kTell = 8;                       // steps a window makes between telling how far it is
constexpr std::int64_t kStepCells = 1024;  // what a window's step costs besides its cells, as cells

// What each thread has of its own, on a line of its own.
struct alignas(64) Slot {
  Answer answer;
  std::vector<std::uint64_t> tail;  // counts of the sizes from each one up
};

// The steps a window has made, on a line of its own; kGaveUp once it ran
// out of memory (or the one under it did).
struct alignas(64) Progress {
  std::atomic<int> steps{0};
};
constexpr int kGaveUp = 1 << 30;

template <class Cell>
struct Gatherer {
  const Tree& tree;
  Rows<Cell>& rows;
  bool wide;
  int threads;
  int grain;           // light subtrees this large are tasks
  std::int64_t share;  // joins of this many cell pairs are shared
  std::int64_t sweep;  // paths whose steps touch this many cells go in windows
  int width;           // sizes of a window, at least
  bool counted;        // whether fields can be wider than three
  std::vector<Slot> slot;
  std::atomic<bool> starved{false};
  // Counts the tasks that ended; read before each task is made, so that the
  // thread sanitizer sees the runtime's reuse of a task's memory as ordered
  // (as in tulm/line/capped.cpp).
  std::atomic<unsigned> ended{0};

  // Rows of light children made before their path, by node: where each is.
  using Ready = std::vector<std::pair<int, const Cell*>>;

  bool Big(int c) const { return threads > 1 && nr[c] >= grain; }
  int Length(int u) const { return tree.dep[tree.low[u]] - tree.dep[u] + 1; }

  static const Cell* Find(const Ready& ready, int c) {
    return std::lower_bound(ready.begin(), ready.end(), c,
                            [](const std::pair<int, const Cell*>& r, int v) { return r.first < v; })
        ->second;
  }

  // The largest of len cells.
  long long Most(const Cell* row, int len) const {
    Cell most = 0;
    Extra(row, len, wide, &most);
    return most;
  }

  // Sizes a..b-1 of the row of unit top u (cells[x] the cut of size a + x),
  // whose unit has r nodes (nodes[j] the node j below u, or found down the
  // heavy path when nodes is null), no cell above most: their wide
  // characters counted into each of the unit's rows (apart: other threads
  // add other sizes of the same rows), the pieces of P nodes among them
  // offered, and the cells kept when the unit is. Returns a bound on the
  // cells again, their largest when they were counted.
  long long Part(int u, int r, const int* nodes, const Cell* cells, int a, int b, bool apart,
                 long long most) {
    Slot& me = slot[static_cast<std::size_t>(omp_get_thread_num())];
    // The unit's node j has the sizes from j + 1 on.
    const int c0 = std::max(a, std::min(b, r));
    const bool count = counted && most >= 1000;  // else every field is three wide
    if (count) {
      // tail[s - a]: the extra characters of sizes s..b-1, for s in a..c0.
      std::vector<std::uint64_t>& tail = me.tail;
      tail.resize(static_cast<std::size_t>(c0 - a + 1));
      Cell top = 0;
      std::uint64_t e = c0 < b ? Extra(cells + (c0 - a), b - c0, wide, &top) : 0;
      most = top;
      tail[static_cast<std::size_t>(c0 - a)] = e;
      for (int s = c0 - 1; s >= a; --s) {
        e += cells[s - a] >= 1000 ? Extra(cells + (s - a), 1, wide) : 0;
        most = std::max<long long>(most, cells[s - a]);
        tail[static_cast<std::size_t>(s - a)] = e;
      }
    }
    for (int j = 0, y = u; j < r; ++j) {
      if (j > 0) y = nodes != nullptr ? nodes[j] : tree.heavy[y];
      if (count) {
        const std::uint64_t e =
            me.tail[static_cast<std::size_t>(std::min(std::max(a, j + 1), c0) - a)];
        if (!apart) {
          rows.extra[static_cast<std::size_t>(y)] = e;
        } else if (e != 0) {
          __atomic_fetch_add(&rows.extra[static_cast<std::size_t>(y)], e, __ATOMIC_RELAXED);
        }
      }
      const int s = j + P;  // the size of u's row that is y's piece of P nodes
      if (s >= a && s < b) Offer(me.answer, static_cast<int>(cells[s - a]), y);
    }
    if (rows.kept[static_cast<std::size_t>(u)] >= 0) {
      std::memcpy(rows.store.get() + rows.kept[static_cast<std::size_t>(u)] + (a - 1), cells,
                  sizeof(Cell) * static_cast<std::size_t>(b - a));
    }
    return most;
  }

  // Joins as Join does, or shared between threads when long.
  struct Shared {
    Gatherer& g;
    void operator()(Cell* row, int m, const Cell* sub, int s, int cap, Cell* spare, bool w) const {
      if (g.threads > 1 && static_cast<std::int64_t>(m) * s >= g.share && m >= 2 * kLeastPiece) {
        g.Share(row, m, sub, s, cap);
      } else {
        Join(row, m, sub, s, cap, spare, w);
      }
    }
  };

  // Join(row, m, sub, s, cap) with the heavy cells cut in pieces, each
  // joined with sub by a task into a copy; then the least cut of each size.
  void Share(Cell* row, int m, const Cell* sub, int s, int cap) {
    const int end = std::min(m + s, cap);
    // Each piece's copy holds s cells more than its share of the heavy row.
    const int pieces = std::max(2, std::min({threads, m / kLeastPiece, n / s}));
    std::vector<std::unique_ptr<Cell[]>> out(static_cast<std::size_t>(pieces));
    auto from = [&](int k) { return static_cast<int>(static_cast<std::int64_t>(m) * k / pieces); };
    for (int k = 0; k < pieces; ++k) {
      const int a = from(k), b = from(k + 1);
      ended.load(std::memory_order_acquire);
#pragma omp task firstprivate(k, a, b) shared(out)
      {
        common::Keep(starved, [&] {
          std::unique_ptr<Cell[]> piece(new Cell[static_cast<std::size_t>(end - a)]);
          std::unique_ptr<Cell[]> spare(new Cell[static_cast<std::size_t>(b - a)]);
          std::copy(row + a, row + b, piece.get());
          Join(piece.get(), b - a, sub, s, end - a, spare.get(), wide);
          out[static_cast<std::size_t>(k)] = std::move(piece);
        });
        ended.fetch_add(1, std::memory_order_acq_rel);
      }
    }
#pragma omp taskwait
    common::ThrowIfStarved(starved);
    int filled = 0;  // row[0..filled) holds the least so far
    for (int k = 0; k < pieces; ++k) {
      const int a = from(k), stop = std::min(from(k + 1) + s, end);
      const Cell* piece = out[static_cast<std::size_t>(k)].get();
      for (int p = a; p < std::min(filled, stop); ++p) row[p] = std::min(row[p], piece[p - a]);
      if (stop > filled) {
        std::copy(piece + (std::max(filled, a) - a), piece + (stop - a), row + std::max(filled, a));
        filled = stop;
      }
    }
  }

  // A stack for the path from top and its light children that are not
  // tasks: top's row, and twice the largest of them (each light child's
  // row, with its own light children's above it, takes at most that).
  struct Stack {
    std::unique_ptr<Cell[]> cells, spare;
    std::size_t sp = 0;
  };
  Stack MakeStack(int top) const {
    const int light = std::min(threads > 1 ? grain - 1 : nr[top], nr[top] / 2);
    return Stack{
        std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(nr[top]) + 2 * light + 2]),
        std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(nr[top]) + 1]), 0};
  }

  // The rows of the heavy path from top down on stack s, as Stream makes
  // them, the light children that are tasks from ready; returns top's row,
  // which stays on s. No cut of a row is above the bound kept for it (a cut
  // of u is one of its heavy child's plus u's lift, plus for the sizes past
  // the heavy subtree's those of light children's pieces, each less 2), so
  // that only rows whose bound reaches 1000 are searched for wide fields.
  Cell* Sweep(int top, Stack& s, const Ready* ready) {
    Cell* base = s.cells.get() + s.sp;
    s.sp += static_cast<std::size_t>(nr[top]);
    int d = 0;
    int u = ByNode{tree}.Bottom(top, d);
    Cell* row = base + d;
    row[0] = static_cast<Cell>(Single(u));
    int m = 1;
    long long most = Single(u);
    if (tree.unit[u] == u) most = Part(u, 1, nullptr, row, 1, 2, false, most);
    const ByNode view{tree};
    while (u != top) {
      u = t[u];
      --row;
      const std::size_t mark = s.sp;
      long long light = 0;  // what the light children's pieces add, at most
      m = Step(
          row, m, u, n + 1,
          [&](int c) -> const Cell* {
            const Cell* sub = ready != nullptr && Big(c) ? Find(*ready, c) : Sweep(c, s, nullptr);
            if (counted) light += std::max(0LL, Most(sub, nr[c]) - 2);
            return sub;
          },
          [&](int) { s.sp = mark; }, s.spare.get(), view, wide, true, Shared{*this});
      most = std::max<long long>(Single(u), most + Lift(u) + light);
      if (tree.unit[u] == u) most = Part(u, Length(u), nullptr, row, 1, nr[u] + 1, false, most);
    }
    return base;
  }

  // The root's heavy path swept in windows: its nodes top first, the sizes
  // the light children of each add, the windows' first sizes, the light
  // children's rows, and what each window hands up to the one above it.
  struct Windows {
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
    std::vector<long long> light2;
    std::unique_ptr<Cell[]> pool;
    // up[k]: what window k - 1 hands up to window k, the cells each step
    // reads under first[k]; those after step t from at[t] on.
    std::vector<std::unique_ptr<Cell[]>> up;
    std::vector<std::int64_t> at;
    std::unique_ptr<Progress[]> done;  // the steps of each window
    int Count() const { return static_cast<int>(first.size()) - 1; }
  };

  // The windows for the root's heavy path, or none (first empty) when it is
  // better swept whole.
  Windows Plan() const {
    Windows w;
    if (threads <= 1) return w;
    for (int u = 1; u != 0; u = tree.heavy[u]) {
      int s = 0;
      for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) s += c == tree.heavy[u] ? 0 : nr[c];
      w.node.push_back(u);
      w.light.push_back(s);
      w.reach = std::max(w.reach, s + 1);
    }
    // work[s]: the steps that touch size s (each a pass over its row's
    // cells, or a count of them); reaching[s]: the rows that reach it.
    const int most = nr[1];
    std::vector<std::int64_t> work(static_cast<std::size_t>(most) + 2, 0), reaching(work);
    std::int64_t all = 0;
    for (std::size_t i = 0; i < w.node.size(); ++i) {
      const int u = w.node[i];
      const int touches = (Free(tree, u) ? 0 : 1) + (tree.unit[u] == u ? 1 : 0);
      work[static_cast<std::size_t>(nr[u])] += touches;
      reaching[static_cast<std::size_t>(nr[u])] += 1;
      all += static_cast<std::int64_t>(touches) * nr[u];
    }
    for (int s = most - 1; s >= 1; --s) {
      work[static_cast<std::size_t>(s)] += work[static_cast<std::size_t>(s) + 1];
      reaching[static_cast<std::size_t>(s)] += reaching[static_cast<std::size_t>(s) + 1];
    }
    const int least = std::max(width, 2 * w.reach);
    const int count = std::min({threads, kMostWindows, most / least});
    if (all < sweep || count < 2) return w;
    // Windows of about equal cost, each at least least sizes wide: the
    // cells its steps touch, and what each step of a window costs itself.
    auto split = [&](std::int64_t budget, std::vector<int>& first) {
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
    };
    std::int64_t lo = 1, hi = all + kStepCells * reaching[1] * count + 1;  // hi: one window
    while (lo < hi) {  // the least budget that needs count windows at most
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (split(mid, w.first) <= count) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    if (split(lo, w.first) < 2) w.first.clear();
    return w;
  }

  // The tables of w's path, and the rows of its light children: those of a
  // task's size by tasks of their own, the rest in batches of about as many
  // nodes. Waits for the rows.
  void LightRows(Windows& w) {
    std::int64_t cells = 0;
    for (int s : w.light) cells += s;
    w.pool.reset(new Cell[static_cast<std::size_t>(cells) + 1]);
    std::vector<std::pair<int, Cell*>> batch;
    int nodes = 0;
    auto flush = [&] {
      if (batch.empty()) return;
      ended.load(std::memory_order_acquire);
#pragma omp task firstprivate(batch, nodes)
      {
        common::Keep(starved, [&] {
          int most = 0;
          for (const auto& b : batch) most = std::max(most, nr[b.first]);
          Stack s{std::unique_ptr<Cell[]>(new Cell[2 * static_cast<std::size_t>(most) + 2]),
                  std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(most) + 1]), 0};
          for (const auto& b : batch) {
            s.sp = 0;
            const Cell* row = Sweep(b.first, s, nullptr);
            std::copy(row, row + nr[b.first], b.second);
          }
        });
        ended.fetch_add(1, std::memory_order_acq_rel);
      }
      batch.clear();
      nodes = 0;
    };
    Cell* at = w.pool.get();
    for (int u : w.node) {
      w.size.push_back(nr[u]);
      w.lift.push_back(Lift(u));
      w.single.push_back(Single(u));
      w.unit.push_back(tree.unit[u] == u ? Length(u) : 0);
      w.lb.push_back(static_cast<int>(w.kidSize.size()));
      for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
        if (c == tree.heavy[u]) continue;
        w.kidSize.push_back(nr[c]);
        w.kidCut.push_back(Single(c));
        w.kidRow.push_back(at);
        if (nr[c] == 1) {  // a leaf: its row is its single cut, which Step knows
          *at = static_cast<Cell>(Single(c));
          Part(c, 1, nullptr, at, 1, 2, false, Single(c));
        } else if (nr[c] >= grain) {
          ended.load(std::memory_order_acquire);
#pragma omp task firstprivate(c, at)
          {
            common::Keep(starved, [&] { Solve(c, at); });
            ended.fetch_add(1, std::memory_order_acq_rel);
          }
        } else {
          batch.emplace_back(c, at);
          nodes += nr[c];
          if (nodes >= grain) flush();
        }
        at += nr[c];
      }
    }
    w.lb.push_back(static_cast<int>(w.kidSize.size()));
    flush();
    // After step t (the row of node[L - t]), the next step reads its light
    // children's sizes and one under each window's first size.
    const int count = w.Count();
    const int L = static_cast<int>(w.node.size()) - 1;
    w.at.assign(static_cast<std::size_t>(L) + 1, 0);
    for (int t = 0; t < L; ++t) {
      w.at[static_cast<std::size_t>(t) + 1] =
          w.at[static_cast<std::size_t>(t)] + w.light[static_cast<std::size_t>(L - t - 1)] + 1;
    }
    w.up.resize(static_cast<std::size_t>(count));
    for (int k = 1; k < count; ++k) {
      w.up[static_cast<std::size_t>(k)].reset(new Cell[static_cast<std::size_t>(w.at.back()) + 1]);
    }
    w.done.reset(new Progress[static_cast<std::size_t>(count)]);
#pragma omp taskwait
    common::ThrowIfStarved(starved);
    w.light2.assign(w.node.size(), 0);
    if (counted) {
      for (std::size_t i = 0; i < w.node.size(); ++i) {
        for (int j = w.lb[i]; j < w.lb[i + 1]; ++j) {
          const std::size_t c = static_cast<std::size_t>(j);
          if (w.kidSize[c] > 1) w.light2[i] += std::max(0LL, Most(w.kidRow[c], w.kidSize[c]) - 2);
        }
      }
    }
  }

  // What Step needs of a path swept in windows, from its tables: a node
  // is -1 less its place on the path, a light child 1 more than its place
  // among the path's light children.
  struct PathView {
    const Windows& w;
    int Lift(int u) const { return w.lift[static_cast<std::size_t>(-1 - u)]; }
    int Single(int x) const {
      return x < 0 ? w.single[static_cast<std::size_t>(-1 - x)]
                   : w.kidCut[static_cast<std::size_t>(x - 1)];
    }
    int Size(int d) const { return w.kidSize[static_cast<std::size_t>(d - 1)]; }
    int FirstLight(int u) const {
      const std::size_t i = static_cast<std::size_t>(-1 - u);
      return w.lb[i] < w.lb[i + 1] ? w.lb[i] + 1 : 0;
    }
    int NextLight(int u, int d) const { return d < w.lb[static_cast<std::size_t>(-u)] ? d + 1 : 0; }
    int PastLeaves(int u, int d, int& leaves) const {
      for (; d != 0 && Size(d) == 1 && Single(d) == 1; d = NextLight(u, d)) ++leaves;
      return d;
    }
  };

  // Window k of w's path, run by a thread of its own while every other
  // thread runs another.
  void Window(Windows& w, int k) {
    try {
      Steps(w, k);
    } catch (const std::bad_alloc&) {
      starved.store(true);
      w.done[k].steps.store(kGaveUp, std::memory_order_release);
    }
  }

  // Waits until window k has made steps steps, made holding what it is
  // known to have made; false when it gave up.
  static bool Await(const Windows& w, int k, int steps, int& made) {
    for (int spins = 0; made < steps; ++spins) {
      made = w.done[k].steps.load(std::memory_order_acquire);
      if (made < steps && spins >= 64) std::this_thread::yield();
    }
    return made < kGaveUp;
  }

  // The steps of window k, from the bottom of the path up: step t makes the
  // row of node[L - t]. The window's cells lie in a stretch of their own, a
  // row one cell in front of the row below, and the row below's sizes
  // first[k] - reach.. first[k] - 1 come from the window under it, which it
  // waits for (so a window trails the one under it, and never waits for the
  // one above).
  void Steps(Windows& w, int k) {
    const int a = w.first[static_cast<std::size_t>(k)],
              b = w.first[static_cast<std::size_t>(k) + 1];
    const int g = w.reach;
    const int L = static_cast<int>(w.node.size()) - 1;
    const bool above = k + 1 < w.Count();
    const std::size_t span = static_cast<std::size_t>(b - a + g);
    std::unique_ptr<Cell[]> cells(new Cell[span + kSlide]);
    std::unique_ptr<Cell[]> spare(new Cell[span + 1]);
    // The current row's size s lies at cells[at + s - a + g], for s from
    // a - g to b - 1.
    std::size_t at = kSlide;
    auto cell = [&](int s) { return cells.get() + at + (s - a + g); };
    const PathView view{w};
    long long most = 0;  // no cut of the window's cells is above it
    int below = 0;       // the steps the window under this one is known to have made
    for (int t = 0; t <= L; ++t) {
      const int i = L - t;  // the node's place on the path
      const int u = w.node[static_cast<std::size_t>(i)];
      const int sz = w.size[static_cast<std::size_t>(i)];
      if (at == 0) {  // the stretch's cells back to its top
        std::memmove(cells.get() + kSlide, cells.get(), sizeof(Cell) * span);
        at = kSlide;
      }
      --at;
      if (sz >= a) {
        if (t == 0) {
          *cell(1) = static_cast<Cell>(Single(u));  // the path's bottom, in window 0
          most = Single(u);
        } else {
          const int down = w.size[static_cast<std::size_t>(i) + 1];  // the row below's sizes
          const int lo = std::max(1, a - 1 - w.light[static_cast<std::size_t>(i)]);
          if (k > 0) {
            if (!Await(w, k - 1, t, below)) {
              w.done[k].steps.store(kGaveUp, std::memory_order_release);
              return;
            }
            // The row below's sizes lo..a-1 (those it has), one cell up.
            const Cell* from =
                w.up[static_cast<std::size_t>(k)].get() + w.at[static_cast<std::size_t>(t) - 1];
            for (int s = lo; s <= std::min(a - 1, down); ++s) {
              *cell(s + 1) = from[s - lo];
              most = std::max<long long>(most, from[s - lo]);
            }
          }
          // The step in a frame whose cell x is size lo + x of this row and
          // lo + x - 1 of the row below: the sizes under a come out wrong,
          // and none of the window's reads them.
          const int off = lo - 1;
          Step(
              cell(lo), std::min(down, b - 1) - off, -1 - i, std::min(sz, b - 1) - off,
              [&](int d) { return w.kidRow[static_cast<std::size_t>(d - 1)]; }, [](int) {},
              spare.get(), view, wide, false);
          most = std::max<long long>(
              a == 1 ? w.single[static_cast<std::size_t>(i)] : 0,
              most + w.lift[static_cast<std::size_t>(i)] + w.light2[static_cast<std::size_t>(i)]);
        }
        const int top = std::min(b, sz + 1);
        if (w.unit[static_cast<std::size_t>(i)] > 0) {
          most = Part(u, w.unit[static_cast<std::size_t>(i)], w.node.data() + i, cell(a), a, top,
                      true, most);
        }
        if (above && t < L) {
          // What the window above reads at the next step: sizes from its
          // first less the light children's sizes there, less one.
          const int from = b - 1 - w.light[static_cast<std::size_t>(i) - 1];
          Cell* to =
              w.up[static_cast<std::size_t>(k) + 1].get() + w.at[static_cast<std::size_t>(t)];
          for (int s = std::max(a, from); s < top; ++s) to[s - from] = *cell(s);
        }
      }
      // Told now and then, not to take the line from the window above
      // at every step.
      if (t % kTell == kTell - 1 || t == L) w.done[k].steps.store(t + 1, std::memory_order_release);
    }
  }

  // The subtree of node h, a heavy path's top: its rows made, counted,
  // offered and kept, and h's row into out when given.
  void Solve(int h, Cell* out) {
    std::vector<std::pair<int, std::unique_ptr<Cell[]>>> made;
    Ready ready;
    if (threads > 1) {
      for (int u = h; u != 0; u = tree.heavy[u]) {
        for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
          if (c == tree.heavy[u] || !Big(c)) continue;
          made.emplace_back(c, std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(nr[c])]));
          Cell* row = made.back().second.get();
          ready.emplace_back(c, row);
          ended.load(std::memory_order_acquire);
#pragma omp task firstprivate(c, row)
          {
            common::Keep(starved, [&] { Solve(c, row); });
            ended.fetch_add(1, std::memory_order_acq_rel);
          }
        }
      }
#pragma omp taskwait
      common::ThrowIfStarved(starved);
      std::sort(ready.begin(), ready.end());
    }
    Stack s = MakeStack(h);
    const Cell* row = Sweep(h, s, &ready);
    if (out != nullptr) std::copy(row, row + nr[h], out);
  }
};

}  // namespace

template <class Cell>
Rows<Cell> Gather(const Tree& tree, const std::vector<char>& keep, int threads, bool wide,
                  const Split& split) {
  Rows<Cell> rows;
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
  // Each unit's nearest kept unit at or below it on its heavy path, or the
  // path's bottom unit: where a row made again starts.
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
  rows.extra.assign(static_cast<std::size_t>(n) + 1, 0);
  threads = std::max(1, threads);
  Gatherer<Cell> g{
      tree,
      rows,
      wide,
      threads,
      split.taskNodes > 0 ? split.taskNodes : std::max(kLeastGrain, n / (kGrainsEach * threads)),
      split.shareCells > 0 ? split.shareCells : kLeastShare,
      split.windowWork > 0 ? split.windowWork : kLeastSweep,
      split.windowWidth > 0 ? split.windowWidth : kLeastWidth,
      n >= 1000,  // below, no cut reaches 1000
      std::vector<Slot>(static_cast<std::size_t>(threads)),
      {},
      {}};
  if (threads > 1) {
    // The root's heavy path in windows, when it is long enough: its light
    // children's rows first, then a window for each thread.
    typename Gatherer<Cell>::Windows w = g.Plan();
#pragma omp parallel num_threads(threads)
    {
#pragma omp single
      common::Keep(g.starved, [&] {
        if (w.first.empty()) {
          g.Solve(1, nullptr);
        } else {
          g.LightRows(w);
        }
      });
      const int k = omp_get_thread_num();
      if (!g.starved.load() && k < w.Count()) g.Window(w, k);
    }
    common::ThrowIfStarved(g.starved);
  } else {
    g.Solve(1, nullptr);
  }
  for (const Slot& s : g.slot) {
    if (s.answer.top != 0) Offer(rows.answer, s.answer.cut, s.answer.top);
  }
  return rows;
}

double GatherCells(int threads) {
  // One thread: the stack, as Stream's. A team: the stacks of the sweeps
  // at once (of disjoint subtrees, and a grain each for their light
  // children), the rows waiting for their paths and a shared join's pieces;
  // or for the root's path in windows, its light children's rows, what each
  // window hands up (the cells its steps read under the next window, at
  // most n) and the windows' own cells.
  if (threads <= 1) return 2.0 * n + 2;
  return std::max(6.0 * n, (kMostWindows + 2.0) * n) + 3.0 * threads * (kSlide + 2 * kLeastGrain);
}

template Rows<std::uint16_t> Gather<std::uint16_t>(const Tree&, const std::vector<char>&, int, bool,
                                                   const Split&);
template Rows<std::int32_t> Gather<std::int32_t>(const Tree&, const std::vector<char>&, int, bool,
                                                 const Split&);

}  // namespace tulm
