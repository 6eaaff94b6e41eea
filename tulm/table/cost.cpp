// Decide (cost.h): the estimates of making and writing the table, tried on
// 1, 2, 4, ... writers, and the memory each way needs.
// Needs: as cost.h says. Time: as cost.h says. Memory: as cost.h says.
// Threads: none of its own.
#include "tulm/table/cost.h"

#include <algorithm>

#include "common/threads.h"
#include "tulm/table/fields.h"
#include "tulm/table/geometry.h"
#include "tulm/table/merge.h"
#include "tulm/table/ordered.h"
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
// What the work costs, in seconds: a field formatted, a step of making a row
// again (16-bit cells; 32-bit cells cost twice), a byte into a file and into
// a pipe (widened, common::WidenPipe). Measured by bench/tulm_costs (its field,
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

namespace {

// Bytes the run holds through its writing whatever the way, from its first
// check on: the reader's tables, the plan, the units as Choose weighs them
// (the pages they touch: room is set aside for more), the keep marks (and a
// try's), each row's place, start and wide characters, and the field texts.
double HeldBytes(const Scale& scale) {
  const double nodes = n + 1.0;
  const double units = sizeof(Unit) * static_cast<double>(scale.units.size()) +
                       13.0 * static_cast<double>(scale.weights.steps.size());
  return 8.0 * (n + static_cast<double>(kSlack)) + 36.0 * nodes + units + 4 * 4096.0 + 2.0 * nodes +
         20.0 * nodes + FieldTextBytes(n) + 3.0 * n + 1;
}

// A way of writing in node order on some threads: the rows kept, its
// estimated time and what it needs in all.
struct Candidate {
  int threads = 1;
  Keeping keeping;
  double time = 0, need = 0;
};

// What a decision weighs the ways by.
struct Costs {
  const Scale& scale;
  int cell;
  bool seek;
  int most;          // threads tried at most
  double write;      // seconds of the writing
  double aim;        // bytes the run aims to stay within
  double room;       // bytes its needs may come to, -1 for no bound
  double held;       // bytes held through the run, whatever the way
  double merge;      // the merge's own bytes, given back before the writer takes its own
  LongRows longest;  // for the writers' texts
  double tables;     // the tables as the aim counts them
};

// Bytes the writer takes on threads threads, or the merge before it.
double WriterBytes(const Costs& c, int threads, bool remake) {
  return std::max(c.merge, c.seek ? OrderedFileBytes(threads - 1, c.cell, remake, c.longest)
                                  : OrderedPipeBytes(threads - 1, c.cell, remake, c.longest));
}

// What the kept rows may take beside the rest: what the aim leaves beside
// the tables and the threads' rows and texts as the program holds them (at
// least kLeast), and never past the room beside all the need counts (the
// file's pages being written too).
double RowBudget(const Costs& c, int threads) {
  const double aimed =
      std::max(kLeast, c.aim - kProcessBytes - c.tables - OrderedBytes(threads - 1, c.cell, true));
  if (c.room < 0) return aimed;
  return std::max(0.0, std::min(aimed, c.room - c.held - WriterBytes(c, threads, true)));
}

// The way on threads threads, its rows kept with the least threshold from
// tau on that fits their budget (tau then that threshold).
Candidate TryWay(const Costs& c, int threads, double& tau) {
  Candidate way;
  way.threads = threads;
  way.keeping = Choose(c.scale.units, c.scale.weights, RowBudget(c, threads) / c.cell, tau);
  tau = way.keeping.tau;
  const double remake = way.keeping.remake;
  const double make = c.scale.cells * kFieldSeconds + remake * kCellSeconds * c.cell / 2;
  // The writing takes its time (as little as kFastWrite of the estimate),
  // or the making spread over the threads with their share of the writing,
  // whichever is longer; threads that wait their turn to write keep up with
  // kEven of that.
  way.time = std::max(kFastWrite * c.write, (make + c.write) / (kEven * threads));
  way.need = c.held + way.keeping.cells * c.cell + WriterBytes(c, threads, remake > 0);
  return way;
}

// The ways on 1, 2, 4, ... threads: the fastest that fits into best (fits
// set when one does), the one that needs least into least.
void TryWays(const Costs& c, Candidate& best, Candidate& least, bool& fits) {
  fits = false;
  double tau = 0;  // fewer rows fit beside more threads: the threshold only grows
  for (int tried = 1;; tried = std::min(2 * tried, c.most)) {
    Candidate way = TryWay(c, tried, tau);
    const bool fit = c.room < 0 || way.need <= c.room;
    if (tried == 1 || way.need < least.need) least = way;
    if (fit && (!fits || way.time < 0.97 * best.time)) {
      best = std::move(way);
      fits = true;
    }
    if (tried == c.most || (fit && best.time <= kFastWrite * c.write)) break;  // more keep fewer
  }
}

}  // namespace

Writing Decide(const Scale& scale, int cell, bool seek, int cores, double spare, double pipe) {
  const int most = std::min(cores, kMostWriters);
  // The merge on the team when alone it would take long enough for the
  // team to make up for starting its threads and sharing the work.
  const bool team = cores > 1 && scale.merge * kMergeSeconds > kTeamMerge;
  // The most the run's needs may come to: what the checks so far leave
  // over, and the table's first check, which this need counts again.
  const double room =
      spare < 0 ? -1 : spare + (kTableBytes + kChooseBytes) * (n + static_cast<double>(kSlack));
  const Costs c{
      scale,
      cell,
      seek,
      most,
      n * (3.0 * n + 1) * (seek ? kByteSeconds : kPipeByteSeconds),
      std::clamp(kAimBase + kAimNode * n, kAimLeast, kAimMost),
      room,
      HeldBytes(scale) + pipe,
      GatherCells(team ? cores : 1) * cell,
      Longest(seek ? LongRowsWanted(kBlock, most) : LongRowsWanted(kPipeBlock, most - 1 + kSpare)),
      (kTableBytes + kChooseBytes + 16.0) * (n + static_cast<double>(kSlack)) +
          GatherCells(team ? cores : 1) * cell};
  Candidate best, least;
  bool fits = false;
  TryWays(c, best, least, fits);
  Writing w;
  w.team = team;
  w.held = c.held + c.merge;
  // The placed writer runs the merge again, on one stack.
  const double placed = c.held + std::max(c.merge, PlacedBytes() + GatherCells(1) * cell);
  // Placed when writing in order is far slower, or when only it fits.
  w.ordered = fits ? best.time <= kPlacedSlowdown * c.write || (room >= 0 && placed > room)
                   : least.need <= placed;
  const Candidate& chosen = fits ? best : least;
  w.workers = chosen.threads - 1;
  w.need = w.ordered ? chosen.need : placed;
  if (w.ordered) {
    w.keep = chosen.keeping.keep;
  } else {
    w.keep.assign(static_cast<std::size_t>(n) + 1, 0);
  }
  return w;
}

Writing Decide(const Tree& tree, int cell, bool seek) {
  return Decide(Measure(tree), cell, seek, common::Cores(), -1, 0);
}

}  // namespace tulm
