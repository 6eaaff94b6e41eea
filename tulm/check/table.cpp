// The check's plan (threads, rows kept, memory) and its blocks compared in
// place: each thread claims the next block, makes it, reads FILE's bytes at
// its offset and compares them, and looks field by field only at a block
// that differs. A line feed out of place (or FILE's end) is a break: the
// lines from the first break on are compared as FILE has them (Follow).
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "common/check.h"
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

constexpr double kTeamFrom = 8 << 20;   // bytes of table from which the team compares
constexpr double kLeastRows = 1 << 20;  // bytes of kept rows at least, as the writer keeps

// Bytes the check takes besides the tables and the kept rows, on a team of
// threads: in place, each working thread's block (its text and FILE's bytes), rows
// to make rows in and the fields of a wide line; in order, the windows made
// ahead, and the reader's buffer, two lines and the rest as a thread's.
double CheckBytes(int team, int cell, bool remake) {
  const int threads = std::min(team, kMostMakers);
  const double rows = remake ? 2.0 * cell * (n + 1) : 0;
  const double fields = 8.0 * (n + 1);
  const double block = kPiece + kOvershoot;
  const double inPlace = threads * (rows + fields + 2 * block);
  const double inOrder =
      (threads - 1 + kSpare) * (rows + block) + kRead + 2 * 5.0 * (n + 1) + rows + fields;
  return std::max(inPlace, inOrder) + 8.0 * (n + 2) + 3.0 * n + FieldTextBytes(n);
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

// A block [a, b) that differs somewhere, field by field, its text in m.iov
// and FILE's bytes from a in got (have of them). The cells that differ in
// its lines before its first break go to cells, the first fault to first.
// The row of its first break (n + 2 when none).
template <class Cell>
int Examine(const Sheet<Cell>& s, Maker<Cell>& m, RowFields& fields, std::int64_t a, std::int64_t b,
            const char* got, std::int64_t have, std::int64_t& cells, Fault& first) {
  std::int64_t rowCells = 0;
  Fault rowFirst;
  std::int64_t o = a;
  for (const iovec& p : m.iov) {
    const char* part = static_cast<const char*>(p.iov_base);
    const std::int64_t partAt = o, partEnd = o + static_cast<std::int64_t>(p.iov_len);
    while (o < partEnd) {
      const int v = s.RowAt(o);
      const std::int64_t lineEnd = v <= n ? s.at[static_cast<std::size_t>(v) + 1] : s.total;
      const std::int64_t end = std::min(partEnd, lineEnd);
      const char* e = part + (o - partAt);
      const char* f = got + (o - a);
      if (end - a > have) return v;  // FILE ends here
      if (Differ(e, f, end - o) < end - o) {
        if (v > n) return v;  // the last line is compared as FILE has it
        if (fields.v != v) {
          fields.Of(v, s.rows.extra,
                    s.rows.extra[static_cast<std::size_t>(v)] > 0 ? RowFor(m, v) : nullptr);
        }
        const std::int64_t row = s.at[static_cast<std::size_t>(v)];
        if (!CompareRow(fields, o - row, end - row, e, f, row, rowCells, rowFirst)) return v;
      }
      o = end;
      if (o == lineEnd || o == b) {
        cells += rowCells;
        rowCells = 0;
        if (first.kind == Fault::kNoFault) first = rowFirst;
        rowFirst = Fault();
      }
    }
  }
  return n + 2;
}

// The blocks compared in place, on threads threads. from: the row from which
// FILE is to be compared in order (n + 2: none). 0 or the errno of a failed
// read.
template <class Cell>
int InPlace(const Sheet<Cell>& s, common::Source& src, int threads, std::int64_t piece,
            Tally& tally, int& from) {
  const Blocks blocks(1, piece);
  std::atomic<int> broken{src.size < s.total ? s.RowAt(src.size) : n + 2};
  std::vector<std::int64_t> cells(static_cast<std::size_t>(blocks.count), 0);
  std::mutex mu;
  Fault first;
  std::atomic<int> failed{0};
  std::atomic<std::int64_t> claim{0}, done{0};
  auto work = [&] {
    Maker<Cell> m(s.tree, s.rows, s.wide, piece);
    std::vector<char> got;
    RowFields fields;
    for (;;) {
      const std::int64_t k = claim.fetch_add(1);
      if (k >= blocks.count || failed.load() != 0) return;
      if (blocks.Row(k) >= broken.load()) continue;
      std::int64_t a, b;
      blocks.Range(s, k, m, a, b);
      TextOf(a, b, s.at, s.last, m);
      if (got.size() < static_cast<std::size_t>(b - a)) got.resize(static_cast<std::size_t>(b - a));
      int err = 0;
      const std::int64_t have =
          common::ReadAt(src, got.data(), static_cast<std::size_t>(b - a), a, err);
      if (have < 0) {
        int none = 0;
        failed.compare_exchange_strong(none, err);
        return;
      }
      if (!Agree(m.iov, got.data(), have)) {
        Fault f;
        const int row =
            Examine(s, m, fields, a, b, got.data(), have, cells[static_cast<std::size_t>(k)], f);
        Lower(broken, row);
        if (f.kind != Fault::kNoFault) {
          std::lock_guard<std::mutex> lock(mu);
          if (f.at < first.at) first = f;
        }
      }
      common::ProgressAt(static_cast<double>(done.fetch_add(b - a) + (b - a)));
    }
  };
  if (threads > 1) {
    std::atomic<bool> starved{false};
#pragma omp parallel num_threads(threads)
    if (omp_get_thread_num() < kMostMakers) common::Keep(starved, work);
    common::ThrowIfStarved(starved);
  } else {
    work();
  }
  if (failed.load() != 0) return failed.load();
  from = broken.load();
  for (std::int64_t k = 0; k < blocks.count && blocks.Row(k) < from; ++k) {
    tally.cells += cells[static_cast<std::size_t>(k)];
  }
  if (first.kind != Fault::kNoFault && first.node < from) tally.Note(first);
  if (from > n + 1 && src.size > s.total) {
    Fault f;
    f.kind = Fault::kRunsOn;
    f.at = s.total;
    tally.end = f;
    tally.Note(f);
  }
  return 0;
}

template <class Cell>
int Check(common::Job& j, const Tree& tree, Answer& answer, std::string& verdict) {
  const int cell = sizeof(Cell);
  const double bytes = n * (3.0 * n + 1);
  const int threads = bytes >= kTeamFrom ? common::TeamSize(j.team) : 1;
  // The rows kept: the writer's, when it keeps them all; else as many as
  // the memory it aims at leaves beside the check's threads.
  const Writing w = Decide(tree, cell, true);
  const std::vector<Unit> units = Units(tree);
  double all = 0, kept = 0;
  for (const Unit& u : units) {
    all += u.cells;
    if (!w.keep.empty() && w.keep[static_cast<std::size_t>(u.top)]) kept += u.cells;
  }
  const bool every = w.ordered && kept == all;
  const double writer =
      w.ordered ? kept * cell + OrderedBytes(w.workers, cell, !every) : PlacedBytes();
  const double tables = w.held;
  Keeping k;
  if (every) {
    k.keep = w.keep;
    k.cells = static_cast<std::int64_t>(all);
  } else {
    k = Choose(units, std::max(kLeastRows, writer - CheckBytes(threads, cell, true)) / cell);
  }
  const bool remake = k.cells < static_cast<std::int64_t>(all);
  const double need = tables + k.cells * cell + CheckBytes(threads, cell, remake);
  const std::string no = common::NoRoom("the table needs", need);
  if (!no.empty()) return common::Refuse(j, j.args.in, no);
  const std::string starved =
      "the table needs " + common::MiB(need) + " of memory and cannot have it";
  int err = 0;
  Tally tally;
  try {
    const Rows<Cell> rows = Gather<Cell>(tree, k.keep);
    answer = rows.answer;
    Fields(n);
    const Sheet<Cell> s(tree, rows, common::Avx2());
    common::ProgressStart(static_cast<double>(s.total), "B");
    common::Source src = common::OpenSource(j.check);
    err = Compare(s, src, j.args.tokens, threads, tally);
    NoFields();
  } catch (const std::bad_alloc&) {
    NoFields();
    return common::Refuse(j, j.args.in, starved);
  }
  if (err != 0)
    return common::Refuse(j, j.args.check, std::string("cannot read: ") + std::strerror(err));
  verdict = Verdict(tally, j.args.tokens);
  return -1;
}

}  // namespace

template <class Cell>
int Compare(const Sheet<Cell>& s, common::Source& src, bool words, int threads, Tally& tally,
            std::int64_t piece) {
  if (words) return Words(s, src, threads, tally, static_cast<int>(piece / 2));
  int from = 1;
  if (src.seek) {
    if (int err = InPlace(s, src, threads, piece, tally, from)) return err;
  }
  return from <= n + 1 ? Follow(s, src, from, threads, tally, piece) : 0;
}

template int Compare<std::uint16_t>(const Sheet<std::uint16_t>&, common::Source&, bool, int, Tally&,
                                    std::int64_t);
template int Compare<std::uint32_t>(const Sheet<std::uint32_t>&, common::Source&, bool, int, Tally&,
                                    std::int64_t);

int CheckTable(common::Job& j, const Tree& tree, Answer& answer, std::string& verdict) {
  return n <= 65536 ? Check<std::uint16_t>(j, tree, answer, verdict)
                    : Check<std::uint32_t>(j, tree, answer, verdict);
}

}  // namespace tulm
