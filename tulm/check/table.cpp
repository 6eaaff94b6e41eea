// tulm --check with the table: the check's plan (threads, rows kept,
// memory), and its blocks compared in place: each thread claims the next
// block, makes it, reads FILE's bytes at its offset and compares them, and
// looks field by field only at a block that differs. A line feed out of
// place (or FILE's end) is a break: the lines from the first break on are
// compared as FILE has them (Follow).
// Needs: the tree planned, FILE open.
// Time: the writer's, less its writes, plus reading FILE. Memory: the kept
// rows and CheckBytes. Threads: the team from 8 MB of table, each claiming
// blocks, up to kMostMakers of them.
#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "common/check.h"
#include "common/files.h"
#include "common/progress.h"
#include "common/room.h"
#include "common/tasks.h"
#include "common/threads.h"
#include "tulm/check/check.h"
#include "tulm/check/sheet.h"
#include "tulm/check/tally.h"
#include "tulm/table/cost.h"
#include "tulm/table/fields.h"
#include "tulm/table/write.h"

namespace tulm {

namespace {

constexpr double kTeamFrom = 8 << 20;     // bytes of table from which the team compares
constexpr double kLeastRows = 1 << 20;    // bytes of kept rows at least, as the writer keeps
constexpr double kRowsBytes = 8 + 4 + 8;  // Rows' bytes a node: kept, from and extra

// How FILE is read, for what that costs.
enum class Reading { kAtOffsets, kInOrder, kAsWords };

// Bytes the check takes besides the tables and the kept rows, with workers
// threads that make the right file: at offsets, each worker's block (its
// text and FILE's bytes), its rows made again and a wide line's field
// starts, then (from a break on) as in order; in order, the ring's blocks
// (one when a worker is alone), FILE's buffer, the two lines of a row that
// differs, the reader's own rows; as words, the ring's cells. Then the
// lines' offsets, the marker run and the field tables.
double CheckBytes(Reading reading, int workers, int cell, bool remake) {
  const int makers = std::min(workers, kMostMakers);
  const double rows = remake ? 2.0 * cell * (n + 1) : 0;
  const double starts = 8.0 * (n + 1);
  const double text = kSheetBlock + kOvershoot;
  const double slots = RingSlots(makers);
  const double inOrder = slots * (rows + text) + kRead + 2 * 5.0 * (n + 1) + rows + starts;
  const double atOffsets = std::max(makers * (rows + starts + 2 * text), inOrder);
  const double asWords = slots * (rows + kSheetBlock / 2 * cell + kOvershoot) + kRead;
  const double part = reading == Reading::kAsWords   ? asWords
                      : reading == Reading::kInOrder ? inOrder
                                                     : atOffsets;
  return part + 8.0 * (n + 2) + 3.0 * n + FieldTableBytes(n);
}

// The least of a row and row, atomically.
void Lower(std::atomic<int>& least, int row) {
  int was = least.load();
  while (row < was && !least.compare_exchange_weak(was, row)) {
  }
}

// FILE's bytes of a block against the right ones: whether they agree, and
// FILE holds them all.
bool Agree(const std::vector<iovec>& iov, const char* got, std::int64_t have) {
  std::int64_t o = 0;
  for (const iovec& p : iov) {
    const auto len = static_cast<std::int64_t>(p.iov_len);
    if (o + len > have) return false;
    if (std::memcmp(p.iov_base, got + o, p.iov_len) != 0) return false;
    o += len;
  }
  return true;
}

// A block [lo, hi) that differs somewhere, field by field, its text in m.iov
// and FILE's bytes from lo in got (have of them). The cells that differ in
// its lines before its first break go to cells, the first fault to first.
// The rows whose cells differ go to rows. The row of its first break (n + 2
// when none).
template <class Cell>
int Examine(const Sheet<Cell>& s, Maker<Cell>& m, RowFields& fields, std::int64_t lo,
            std::int64_t hi, const char* got, std::int64_t have, std::int64_t& cells, Fault& first,
            std::vector<int>& rows) {
  std::int64_t rowCells = 0;
  Fault rowFirst;
  std::int64_t o = lo;
  for (const iovec& p : m.iov) {
    const char* part = static_cast<const char*>(p.iov_base);
    const std::int64_t partAt = o, partEnd = o + static_cast<std::int64_t>(p.iov_len);
    while (o < partEnd) {
      const int v = RowAt(s, o);
      const std::int64_t lineEnd = v <= n ? s.at[static_cast<std::size_t>(v) + 1] : s.total;
      const std::int64_t end = std::min(partEnd, lineEnd);
      const char* e = part + (o - partAt);
      const char* f = got + (o - lo);
      if (end - lo > have) return v;  // FILE ends here
      if (Differ(e, f, end - o) < end - o) {
        if (v > n) return v;  // the last line is compared as FILE has it
        if (fields.v != v) {
          FieldsOf(v, s.rows.extra,
                   s.rows.extra[static_cast<std::size_t>(v)] > 0 ? m.Get(v) : nullptr, fields);
        }
        const std::int64_t row = s.at[static_cast<std::size_t>(v)];
        if (!CompareRow(fields, o - row, end - row, e, f, row, rowCells, rowFirst)) return v;
      }
      o = end;
      if (o == lineEnd || o == hi) {
        if (rowCells > 0) rows.push_back(v);
        cells += rowCells;
        rowCells = 0;
        if (first.kind == Fault::kNoFault) first = rowFirst;
        rowFirst = Fault();
      }
    }
  }
  return n + 2;
}

// What the threads comparing blocks in place share.
struct InPlaceRun {
  SheetBlocks blocks;
  std::atomic<int> broken;                      // the first row of a break found so far
  std::vector<std::vector<int>> differ;         // a block's rows whose cells differ
  std::vector<std::int64_t> cells;              // a block's cells that differ
  std::mutex mu;                                // for first
  Fault first;                                  // the first fault found in a block
  std::atomic<int> failed{0};                   // the errno of a failed read
  std::atomic<std::int64_t> claim{0}, done{0};  // the next block; bytes compared
};

// One thread's part: claims the next block, makes it, reads FILE's bytes
// there and compares them, until no block is left.
template <class Cell>
void CompareBlocks(const Sheet<Cell>& s, common::Source& src, std::int64_t block, InPlaceRun& run) {
  Maker<Cell> m(s.tree, s.rows, s.wide, block);
  std::vector<char> got;
  RowFields fields;
  for (;;) {
    const std::int64_t k = run.claim.fetch_add(1);
    if (k >= run.blocks.count || run.failed.load() != 0) return;
    if (FirstRow(run.blocks, k) >= run.broken.load()) continue;
    std::int64_t lo, hi;
    RangeOf(run.blocks, s, k, m, lo, hi);
    Cut(lo, hi, s.at, s.last, m);
    if (got.size() < static_cast<std::size_t>(hi - lo))
      got.resize(static_cast<std::size_t>(hi - lo));
    int err = 0;
    const std::int64_t have =
        common::ReadAt(src, got.data(), static_cast<std::size_t>(hi - lo), lo, err);
    if (have < 0) {
      int none = 0;
      run.failed.compare_exchange_strong(none, err);
      return;
    }
    if (!Agree(m.iov, got.data(), have)) {
      Fault f;
      const int row =
          Examine(s, m, fields, lo, hi, got.data(), have, run.cells[static_cast<std::size_t>(k)], f,
                  run.differ[static_cast<std::size_t>(k)]);
      Lower(run.broken, row);
      if (f.kind != Fault::kNoFault) {
        std::lock_guard<std::mutex> lock(run.mu);
        if (f.at < run.first.at) run.first = f;
      }
    }
    common::ProgressAt(static_cast<double>(run.done.fetch_add(hi - lo) + (hi - lo)));
  }
}

// The blocks compared in place, on workers of a region of threads threads.
// from: the row from which FILE is to be compared in order (n + 2: none). 0
// or the errno of a failed read.
template <class Cell>
int AtOffsets(const Sheet<Cell>& s, common::Source& src, int threads, int workers,
              std::int64_t block, Tally& tally, int& from) {
  InPlaceRun run{
      BlocksFrom(1, block), {src.size < s.total ? RowAt(s, src.size) : n + 2}, {}, {}, {}, {}};
  run.cells.assign(static_cast<std::size_t>(run.blocks.count), 0);
  run.differ.resize(static_cast<std::size_t>(run.blocks.count));
  if (threads > 1) {
    std::atomic<bool> starved{false};
#pragma omp parallel num_threads(threads)
    if (omp_get_thread_num() < std::min({omp_get_num_threads(), workers, kMostMakers})) {
      common::Keep(starved, [&] { CompareBlocks(s, src, block, run); });
    }
    common::ThrowIfStarved(starved);
  } else {
    CompareBlocks(s, src, block, run);
  }
  if (run.failed.load() != 0) return run.failed.load();
  from = run.broken.load();
  for (std::int64_t k = 0; k < run.blocks.count && FirstRow(run.blocks, k) < from; ++k) {
    tally.cells += run.cells[static_cast<std::size_t>(k)];
    for (int v : run.differ[static_cast<std::size_t>(k)]) {
      if (v < from) Differs(tally, v);
    }
  }
  if (run.first.kind != Fault::kNoFault && run.first.node < from) Note(tally, run.first);
  if (from > n + 1 && src.size > s.total) {
    Fault f;
    f.kind = Fault::kRunsOn;
    f.at = s.total;
    tally.end = f;
    Note(tally, f);
  }
  return 0;
}

// How FILE will be read; pipe: the bytes of a pipe's buffer once OpenSource
// has asked it to hold more (the writer fills them beside the run).
Reading ReadingOf(int fd, bool words, double& pipe) {
  struct stat st {};
  const bool known = fstat(fd, &st) == 0;
  pipe = known && S_ISFIFO(st.st_mode)
             ? std::max<double>(common::kPipeBytes, fcntl(fd, F_GETPIPE_SZ))
             : 0;
  if (words) return Reading::kAsWords;
  const bool seek = known && S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0;
  return seek ? Reading::kAtOffsets : Reading::kInOrder;
}

// The rows the check keeps and the memory it needs: the writer's rows, when
// it keeps them all; else as many as the memory it aims at leaves beside
// the check's threads.
struct CheckPlan {
  Keeping keeping;
  bool remake = false;  // some rows are made again
  double tables = 0;    // bytes besides the kept rows and CheckBytes
};

template <class Cell>
CheckPlan PlanCheck(const Tree& tree, Reading reading, int threads) {
  const int cell = sizeof(Cell);
  const Writing writing = Decide(tree, cell, true);
  const std::vector<Unit> units = Units(tree);
  double all = 0, kept = 0;
  for (const Unit& u : units) {
    all += u.cells;
    if (!writing.keep.empty() && writing.keep[static_cast<std::size_t>(u.top)]) kept += u.cells;
  }
  const bool every = writing.ordered && kept == all;
  const double writer =
      writing.ordered ? kept * cell + OrderedBytes(writing.workers, cell, !every) : PlacedBytes();
  CheckPlan plan;
  if (every) {
    plan.keeping.keep = writing.keep;
    plan.keeping.cells = static_cast<std::int64_t>(all);
  } else {
    plan.keeping = Choose(
        units, std::max(kLeastRows, writer - CheckBytes(reading, threads, cell, true)) / cell);
  }
  plan.remake = plan.keeping.cells < static_cast<std::int64_t>(all);
  // The reader's tables and the plan; the rows' offsets, wide characters
  // and where each kept row is (Rows); the merge's stack on one thread.
  plan.tables = (kTableBytes + kRowsBytes) * (n + static_cast<double>(kSlack)) +
                GatherCells(1) * cell + static_cast<double>(plan.keeping.cells) * cell;
  return plan;
}

// Bytes of the check with workers threads making the right file.
template <class Cell>
double CheckNeed(const CheckPlan& plan, Reading reading, int workers) {
  return plan.tables + CheckBytes(reading, workers, sizeof(Cell), plan.remake);
}

// The threads that make the right file: as many of the team's (from kTeamFrom
// bytes of table on) as the memory left over holds beside one's need,
// which is reserved before the team starts, so that a team too large for
// the room leaves that one its room. At least one.
template <class Cell>
int Workers(common::Job& j, const CheckPlan& plan, Reading reading, int& team) {
  const double one = CheckNeed<Cell>(plan, reading, 1);
  team = 1;
  if (n * (3.0 * n + 1) < kTeamFrom) return 1;
  common::Reserve(one);
  team = common::TeamSize(j.team);
  const double spare = common::Spare();
  int workers = std::min(team, kMostMakers);
  while (workers > 1 && spare >= 0 && CheckNeed<Cell>(plan, reading, workers) - one > spare) {
    --workers;
  }
  return workers;
}

template <class Cell>
int CheckWith(common::Job& j, const Tree& tree, Answer& answer, std::string& verdict) {
  // The plan weighs the units before it says what the check needs.
  std::string no = common::NoRoom("the table needs",
                                  (kTableBytes + kChooseBytes) * (n + static_cast<double>(kSlack)));
  if (!no.empty()) return common::Refuse(j, j.args.in, no);
  double pipe = 0;
  const Reading reading = ReadingOf(j.check, j.args.tokens, pipe);
  // The rows kept are chosen beside as many workers as the team would have.
  const int cores = n * (3.0 * n + 1) < kTeamFrom ? 1
                    : j.team.size > 0             ? j.team.size
                    : j.team.asked > 0            ? j.team.asked
                                                  : common::Cores();
  CheckPlan plan = PlanCheck<Cell>(tree, reading, std::min(cores, kMostMakers));
  plan.tables += pipe;
  int team = 1;
  const int workers = Workers<Cell>(j, plan, reading, team);
  const double need = CheckNeed<Cell>(plan, reading, workers);
  no = common::NoRoom("the table needs", need);
  if (!no.empty()) return common::Refuse(j, j.args.in, no);
  const std::string starved =
      "the table needs " + common::MiB(need) + " of memory and cannot have it";
  int err = 0;
  Tally tally;
  try {
    const Rows<Cell> rows = Gather<Cell>(tree, plan.keeping.keep);
    answer = rows.answer;
    Fields(n);
    const Sheet<Cell> s = SheetOf(tree, rows, common::Avx2());
    common::ProgressStart(static_cast<double>(s.total), "B");
    common::Source src = common::OpenSource(j.check);
    err = Compare(s, src, j.args.tokens, team, workers, tally);
    NoFields();
  } catch (const std::bad_alloc&) {
    NoFields();
    return common::Refuse(j, j.args.in, starved);
  }
  if (err != 0)
    return common::Refuse(j, j.args.check, std::string("cannot read: ") + std::strerror(err));
  verdict = Verdict(tally, j.args.tokens, tree, j.args.in);
  return -1;
}

}  // namespace

template <class Cell>
int Compare(const Sheet<Cell>& s, common::Source& src, bool words, int threads, int workers,
            Tally& tally, std::int64_t block) {
  workers = std::max(1, std::min(workers, threads));
  if (workers == 1) threads = 1;
  if (words) return Words(s, src, threads, workers, tally, static_cast<int>(block / 2));
  int from = 1;
  if (src.seek) {
    if (int err = AtOffsets(s, src, threads, workers, block, tally, from)) return err;
  }
  return from <= n + 1 ? Follow(s, src, from, threads, workers, tally, block) : 0;
}

template int Compare<std::uint16_t>(const Sheet<std::uint16_t>&, common::Source&, bool, int, int,
                                    Tally&, std::int64_t);
template int Compare<std::int32_t>(const Sheet<std::int32_t>&, common::Source&, bool, int, int,
                                   Tally&, std::int64_t);

template <class Cell>
FoundCheck FoundWith(const Tree& tree, int found, bool words, const std::string& input) {
  FoundCheck c;
  const Rows<Cell> rows = Gather<Cell>(tree, std::vector<char>());
  c.answer = rows.answer;
  Fields(n);
  Tally tally;
  try {
    const Sheet<Cell> s = SheetOf(tree, rows, common::Avx2());
    common::Source src = common::OpenSource(found);
    c.err = Compare(s, src, words, 1, 1, tally);
  } catch (const std::bad_alloc&) {
    NoFields();
    throw;
  }
  NoFields();
  if (c.err != 0) return c;
  c.verdict = Verdict(tally, words, tree, input);
  const Fault& f = tally.first;
  if (f.kind == Fault::kCell || f.kind == Fault::kField || f.kind == Fault::kRow) {
    c.node = f.node;
    c.size = f.size;
  }
  c.start = FaultStart(tree, tally);
  return c;
}

FoundCheck CheckFound(const Tree& tree, int found, bool words, const std::string& input) {
  return n <= 65536 ? FoundWith<std::uint16_t>(tree, found, words, input)
                    : FoundWith<std::int32_t>(tree, found, words, input);
}

int CheckTable(common::Job& j, const Tree& tree, Answer& answer, std::string& verdict) {
  return n <= 65536 ? CheckWith<std::uint16_t>(j, tree, answer, verdict)
                    : CheckWith<std::int32_t>(j, tree, answer, verdict);
}

}  // namespace tulm
