#include "tulm/capped.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "tulm/merge.h"

namespace tulm {

namespace {

constexpr int kTickNodes = 1 << 16;    // nodes merged between two ticks of one thread
constexpr int kLeastGrain = 1 << 12;   // a light subtree smaller than this stays with its parent
constexpr int kGrainsEach = 128;       // light subtrees of a task's size, a thread, about
constexpr int kSegmentsEach = 4;       // segments of a long heavy path, a thread, at most

// The answer as each thread found it, on a line of its own.
struct alignas(64) Found {
  Answer answer;
  int at = 0;  // the position of answer.top
  int merged = 0, told = 0;
};

template <class Cell>
struct Merge {
  const Layout& lay;
  bool wide;
  int grain;    // a light subtree this large is merged by a task of its own
  int segment;  // a heavy path this long is cut into segments
  int threads;
  void (*tick)(double, double);
  std::vector<Found> found;
  std::atomic<long long> merged{0};
  std::atomic<bool> starved{false};  // a task ran out of memory
  // Counts the tasks that ended. The OpenMP runtime hands a finished task's
  // memory to the next task made, through its own atomics; a thread reads
  // this before it makes each task, so that the hand-over is ordered where
  // the thread sanitizer sees it too.
  std::atomic<unsigned> ended{0};

  // Cells a stack needs for a path of len nodes and the small subtrees
  // hanging from it.
  std::size_t Cells(int len) const {
    return static_cast<std::size_t>(len) + static_cast<std::size_t>(grain) +
           (static_cast<std::size_t>(lay.light) + 3) * static_cast<std::size_t>(P);
  }

  struct Stack {
    std::unique_ptr<Cell[]> cells, spare;
    std::size_t sp = 0;
  };
  Stack Make(int len) const {
    return Stack{std::unique_ptr<Cell[]>(new Cell[Cells(len)]),
                 std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(P) + 1]), 0};
  }

  void Check(int p, const Cell* row) {
    Found& f = found[static_cast<std::size_t>(omp_get_thread_num())];
    if (lay.size[static_cast<std::size_t>(p)] >= P &&
        Offer(f.answer, static_cast<int>(row[P - 1]), lay.at[static_cast<std::size_t>(p)])) {
      f.at = p;
    }
    if (tick != nullptr && ++f.merged - f.told >= kTickNodes) {
      merged.fetch_add(f.merged - f.told);
      f.told = f.merged;
      tick(static_cast<double>(merged.load()), static_cast<double>(lay.reached));
    }
  }

  int Bottom(int top) const {
    int u = top;
    while (lay.size[static_cast<std::size_t>(u)] > 1) ++u;  // the heavy child is the next position
    return u;
  }

  // The rows from position from up to top, on stack s: from's row begins as
  // its single cut alone (the path below it, when there is one, out of
  // reach of every piece whose top is checked); positions up to last are
  // checked. Light children as large as the grain come from ready. Returns
  // top's row, which stays on s.
  Cell* Run(int top, int from, int last, Stack& s,
            const std::vector<std::pair<int, std::unique_ptr<Cell[]>>>* ready) {
    Cell* base = s.cells.get() + s.sp;
    s.sp += static_cast<std::size_t>(from - top) + static_cast<std::size_t>(P);
    Cell* row = base + (from - top);
    int u = from;
    row[0] = static_cast<Cell>(lay.single[static_cast<std::size_t>(u)]);
    int m = 1;
    if (u <= last) Check(u, row);
    while (u != top) {
      --u;
      --row;
      const std::size_t mark = s.sp;
      m = Step(
          row, m, u, P,
          [&](int c) -> const Cell* {
            if (ready != nullptr && lay.size[static_cast<std::size_t>(c)] >= grain) {
              const auto it = std::lower_bound(
                  ready->begin(), ready->end(), c,
                  [](const std::pair<int, std::unique_ptr<Cell[]>>& r, int v) { return r.first < v; });
              return it->second.get();
            }
            return Run(c, Bottom(c), Bottom(c), s, nullptr);
          },
          [&](int) { s.sp = mark; }, s.spare.get(), lay, wide, P == 1);
      if (u <= last) Check(u, row);
    }
    return base;
  }

  // The row of top (its first min(size, P) cells) into out, the subtree on
  // the team: its large light subtrees as tasks of their own, then its heavy
  // path, in segments when it is long.
  void Solve(int top, Cell* out) {
    const int bottom = Bottom(top);
    std::vector<std::pair<int, std::unique_ptr<Cell[]>>> ready;  // by position
    for (int p = top; p < bottom; ++p) {
      int leaves = 0;
      for (int c = lay.FirstLight(p); c != 0; c = lay.NextLight(p, c)) {
        if (grain > 1) {  // no leaf is a task
          c = lay.PastLeaves(p, c, leaves);
          if (c == 0) break;
        }
        if (lay.size[static_cast<std::size_t>(c)] >= grain) {
          ready.emplace_back(c, std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(P)]));
        }
      }
    }
    std::sort(ready.begin(), ready.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& r : ready) {
      const int c = r.first;
      Cell* row = r.second.get();
      ended.load(std::memory_order_acquire);
#pragma omp task firstprivate(c, row)
      {
        common::Keep(starved, [&] { Solve(c, row); });
        ended.fetch_add(1, std::memory_order_acq_rel);
      }
    }
#pragma omp taskwait
    common::ThrowIfStarved(starved);
    const int len = bottom - top + 1;
    const int segments = len >= segment ? std::min(kSegmentsEach * threads, len / (segment / 2)) : 1;
    for (int k = 0; k < segments; ++k) {
      // Positions a..b, begun P - 1 below b.
      const int a = top + static_cast<int>(static_cast<long long>(len) * k / segments);
      const int b = top + static_cast<int>(static_cast<long long>(len) * (k + 1) / segments) - 1;
      ended.load(std::memory_order_acquire);
#pragma omp task firstprivate(a, b) shared(ready) if (segments > 1)
      {
        common::Keep(starved, [&] {
          const int from = std::min(bottom, b + P - 1);
          Stack s = Make(from - a + 1);
          const Cell* row = Run(a, from, b, s, &ready);
          if (a == top) std::copy(row, row + std::min(lay.size[static_cast<std::size_t>(top)], P), out);
        });
        ended.fetch_add(1, std::memory_order_acq_rel);
      }
    }
#pragma omp taskwait
    common::ThrowIfStarved(starved);
  }
};

// The walk of the piece from position top: at each node its light children
// in increasing order (their positions' order), the heavy one last.
void WalkFrom(const Layout& lay, int top, Walk& w) {
  std::vector<int> todo{top}, lights;
  while (!todo.empty()) {
    const int p = todo.back();
    todo.pop_back();
    w.node.push_back(lay.at[static_cast<std::size_t>(p)]);
    w.size.push_back(lay.size[static_cast<std::size_t>(p)]);
    w.single.push_back(lay.single[static_cast<std::size_t>(p)]);
    if (lay.size[static_cast<std::size_t>(p)] == 1) continue;
    todo.push_back(p + 1);
    lights.clear();
    for (int c = lay.FirstLight(p); c != 0; c = lay.NextLight(p, c)) lights.push_back(c);
    todo.insert(todo.end(), lights.rbegin(), lights.rend());
  }
}

}  // namespace

double CappedBytes(int cell) {
  // The layout while it is made, then by position (12 bytes a node) with
  // the cells: a heavy path's stretch, and for every task and segment its
  // stack; a light depth is at most log2(n).
  const double rows = (std::log2(n + 1.0) + 4) * P;
  return std::max(kLayoutBytes * (n + 2.0), 12.0 * (n + 2) + (3.0 * n + 64 * rows) * cell);
}

bool Narrow(const Layout& lay) {
  long long most = 0, all = 0;
  for (int p = 1; p <= lay.reached; ++p) {
    most = std::max<long long>(most, lay.single[static_cast<std::size_t>(p)]);
    all += lay.single[static_cast<std::size_t>(p)];
  }
  // A cut is at most its nodes' single cuts added up; 65535 marks cells to fill.
  return std::min(all, most * P) < 65535;
}

template <class Cell>
Answer Capped(const Layout& lay, common::Team& team, void (*tick)(double, double), Walk* walk,
              bool wide, int grain) {
  const int threads = grain > 0 || lay.reached >= 2 * kLeastGrain ? common::TeamSize(team) : 1;
  Merge<Cell> merge{lay,
                    wide,
                    grain > 0 ? grain : std::max(kLeastGrain, lay.reached / (kGrainsEach * threads)),
                    std::max(64, 16 * P),
                    threads,
                    tick,
                    std::vector<Found>(static_cast<std::size_t>(threads)),
                    {},
                    {},
                    {}};
  std::unique_ptr<Cell[]> row(new Cell[static_cast<std::size_t>(P)]);
  if (lay.reached > 0) {
#pragma omp parallel num_threads(threads)
#pragma omp single
    common::Keep(merge.starved, [&] { merge.Solve(1, row.get()); });
    common::ThrowIfStarved(merge.starved);
  }
  // The least cut, then the lowest top, whichever thread found it.
  Answer answer;
  int at = 0;
  for (const Found& f : merge.found) {
    if (f.answer.top != 0 && Offer(answer, f.answer.cut, f.answer.top)) at = f.at;
  }
  if (walk != nullptr) {
    *walk = Walk();
    if (answer.top != 0) WalkFrom(lay, at, *walk);
  }
  return answer;
}

template Answer Capped<std::uint16_t>(const Layout&, common::Team&, void (*)(double, double), Walk*,
                                      bool, int);
template Answer Capped<std::int32_t>(const Layout&, common::Team&, void (*)(double, double), Walk*,
                                     bool, int);

}  // namespace tulm
