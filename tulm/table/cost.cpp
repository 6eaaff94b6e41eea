// Decide (cost.h): the estimates of making and writing the table, tried on
// 1, 2, 4, ... writers, and the memory each way needs.
// Needs, time and memory: as cost.h says. Threads: none of its own.
#include "tulm/table/cost.h"

#include <algorithm>

#include "common/threads.h"
#include "tulm/table/merge.h"
#include "tulm/table/rows.h"
#include "tulm/table/write.h"

namespace tulm {

namespace {

// Memory a table run aims to stay within: kAimLeast up to 10^4 nodes,
// growing with n up to kAimMost (below 8 and 16 MiB, for what the estimate
// misses). What is left of it after the tables and the threads goes to the
// kept rows, at least kLeast.
constexpr double kAimLeast = 7 << 20;
constexpr double kAimBase = 3 << 20;
constexpr double kAimNode = 420;
constexpr double kAimMost = 13.5 * (1 << 20);
constexpr double kLeast = 1 << 20;
constexpr double kProcessBytes = 2.5 * (1 << 20);  // the program itself, its stacks and libraries
constexpr int kMostWriters = 16;                   // threads that make and write the table, at most
// What the work costs, in seconds: a field formatted, a step of making a row
// again (16-bit cells; 32-bit cells cost twice), a byte into a file and into
// a pipe (widened, sink.h Widen). Measured by bench/tulm_costs (its field,
// cell, byte and pipe lines).
constexpr double kFieldSeconds = 2.9e-10;
constexpr double kCellSeconds = 1.1e-11;
constexpr double kByteSeconds = 1.5e-10;
constexpr double kPipeByteSeconds = 2.3e-10;
// The share of their time that threads taking turns at the output spend on
// making and writing rows, the rest lost waiting:
// (make + write) / (threads * time), as bench/tulm_costs measures it (its
// even lines), taken a little lower for a machine that others share.
constexpr double kEven = 0.9;
// The merge's time a cell it touches on one thread (Measure's merge), and
// the least time of the merge alone for which the team is worth starting:
// from bench/tulm_costs's merge lines (a cell's time, the most of the
// shapes; the merge's time on one thread and on the team).
constexpr double kMergeSeconds = 3.3e-11;
constexpr double kTeamMerge = 5e-3;
// Placing rows as they finish writes them one by one, which takes this many
// times as long as writing the table front to back (bench/tulm_costs's
// placed line).
constexpr double kPlacedSlowdown = 2.2;
// The writing may run this much faster than kByteSeconds says (as
// bench/tulm.sh's floor writes on a quiet machine; the figure moves with
// the load): the threads are chosen to keep up with that.
constexpr double kFastWrite = 0.6;

}  // namespace

Writing Decide(const Scale& scale, int cell, bool seek, int cores) {
  const double bytes = n * (3.0 * n + 1);
  const double fields = scale.cells;
  const double write = bytes * (seek ? kByteSeconds : kPipeByteSeconds);
  const int most = std::min(cores, kMostWriters);
  // The merge on the team when alone it would take long enough for the
  // team to make up for starting its threads and sharing the work.
  const bool team = cores > 1 && scale.merge * kMergeSeconds > kTeamMerge;
  const double aim = std::clamp(kAimBase + kAimNode * n, kAimLeast, kAimMost);
  // The reader's and the planner's tables, the merge's stretches, and each
  // row's wide characters, where it starts and whether it is kept.
  const double tables = (kTableBytes + kChooseBytes + 16.0) * (n + static_cast<double>(kSlack)) +
                        GatherCells(team ? cores : 1) * cell;
  auto room = [&](int threads) {
    return std::max(kLeast, aim - kProcessBytes - tables - OrderedBytes(threads - 1, cell, true));
  };
  const std::vector<Unit>& units = scale.units;
  const Weights& weights = scale.weights;
  int threads = 1;
  double fastest = 0;
  Keeping k;
  double tau = 0;  // fewer rows fit beside more threads: the threshold only grows
  for (int tried = 1;; tried = std::min(2 * tried, most)) {  // 1, 2, 4, ... threads
    Keeping keeping = Choose(units, weights, room(tried) / cell, tau);
    tau = keeping.tau;
    const double remake = keeping.remake;
    const double make = fields * kFieldSeconds + remake * kCellSeconds * cell / 2;
    // The writing takes its time (as little as kFastWrite of the estimate),
    // or the making spread over the threads
    // with their share of the writing, whichever is longer; threads that
    // wait their turn to write keep up with kEven of that.
    const double time = std::max(kFastWrite * write, (make + write) / (kEven * tried));
    if (tried == 1 || time < 0.97 * fastest) {
      fastest = time;
      threads = tried;
      k = std::move(keeping);
    }
    if (tried == most || time <= kFastWrite * write) break;  // more would only keep fewer rows
  }
  Writing w;
  w.workers = threads - 1;
  w.team = team;
  w.ordered = fastest <= kPlacedSlowdown * write;
  if (!w.ordered) k = Keeping{std::vector<char>(static_cast<std::size_t>(n) + 1, 0), 0, 0};
  w.need = tables + (w.ordered ? k.cells * cell + OrderedBytes(w.workers, cell, k.remake > 0)
                               : PlacedBytes());
  w.keep = std::move(k.keep);
  return w;
}

Writing Decide(const Tree& tree, int cell, bool seek) {
  return Decide(Measure(tree), cell, seek, common::Cores());
}

}  // namespace tulm
