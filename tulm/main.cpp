// tulm: for every node and piece size, the fewest edges that cut out a
// connected piece of that size whose topmost node is that node.
//
//   tulm [-h] [--version] [-q | --progress] [--no-table] [--piece=FILE] [INPUT [OUTPUT]]
// Reads INPUT (default "tulm.in"; - for standard input: n, P, then n - 1
// pairs "parent child"; node 1 is the root) and writes OUTPUT (default
// "0-tulm.out"; - for standard output): the n x n cut table and the least
// cut for size P, or with --no-table that last line alone. --piece writes
// one least-cut piece of P nodes to FILE (piece.h). What the outputs hold
// however the run ends: common/files.h. A tree whose tables do not fit in
// the memory this process can have is refused before they are taken. A
// refusal or a failed write is one line on standard error and exit status
// 1; a usage error, status 2; a good run prints nothing (but a progress line
// on a terminal, for long runs) and exits 0.
// Time O(n^2) for the table (report.h says which way it is written),
// O(n * P) without it. Memory O(n) either way (rows.h, capped.h).
// Backed by tests/tulm_e2e_test.cpp and tests/cli_e2e_test.cpp.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "capped.h"
#include "cli.h"
#include "driver.h"
#include "merge.h"
#include "piece.h"
#include "progress.h"
#include "report.h"
#include "room.h"
#include "rows.h"
#include "tables.h"

namespace {

const char* const kHelp =
    "usage: tulm [-h] [--version] [-q | --progress] [--no-table] [--piece=FILE] [INPUT [OUTPUT]]\n"
    "For every node of a tree and every piece size, the fewest edges that cut\n"
    "out a connected piece of that size whose topmost node is that node.\n"
    "\n"
    "INPUT (default tulm.in; - for standard input) holds decimal integers\n"
    "separated by white space: n and P, then n - 1 pairs \"parent child\"; node\n"
    "1 is the root. OUTPUT (default 0-tulm.out; - for standard output) gets n\n"
    "lines of n fields of width 3 (about 3 n^2 bytes), one line per node and\n"
    "one field per size (IN where there is no such piece), then the least cut\n"
    "for size P.\n"
    "\n"
    "  --no-table    write only that last line (time n * P, not n^2)\n"
    "  --piece=FILE  write one least-cut piece of P nodes to FILE, its node\n"
    "                numbers in increasing order (an empty line when none)\n"
    "  -q, --quiet   no progress line\n"
    "  --progress    a progress line even when standard error is no terminal\n"
    "\n"
    "Exit status: 0 answered, 1 input refused or output failed, 2 usage error.\n";

// Memory a table run aims to stay within: 7 MiB up to 10^4 nodes, growing
// with n up to 13.5 MiB (below 8 and 16 MiB, for what the estimate
// misses). What is left of it after the tables and the threads goes to the
// kept rows, at least kLeast.
constexpr double kAimLeast = 7 << 20;
constexpr double kAimBase = 3 << 20;
constexpr double kAimNode = 420;
constexpr double kAimMost = 13.5 * (1 << 20);
constexpr double kLeast = 1 << 20;
constexpr double kProcessBytes = 2.5 * (1 << 20);  // the program itself, its stacks and libraries
constexpr int kMostThreads = 16;                   // threads that make and write the table, at most
// What the work costs on this kind of machine, in seconds: a field
// formatted, a cell made again (16-bit; 32-bit cells cost twice), a byte
// into the file.
constexpr double kFieldSeconds = 0.7e-9;
constexpr double kCellSeconds = 4e-11;
constexpr double kByteSeconds = 2e-10;
constexpr double kPipeByteSeconds = 6e-10;  // a byte into a pipe
constexpr double kEven = 0.6;
// Placing rows as they finish writes them one by one, which takes this many
// times as long as writing the table front to back.
constexpr double kPlacedSlowdown = 1.7;
constexpr std::size_t kCopy = 1 << 20;  // bytes copied at a time from a temporary

int Cores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  const unsigned h = std::thread::hardware_concurrency();
  return h > 0 ? static_cast<int>(h) : 1;
}

void Tick(double done, double) { common::ProgressAt(done); }

std::string Failed(int err) { return std::string("cannot write: ") + std::strerror(err); }

// An unnamed file under TMPDIR (else /tmp) for rows that an output which
// cannot seek must get in order; -1 with the reason in why.
int Temporary(std::string& why) {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
#ifdef O_TMPFILE
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = dir + "/tulm-XXXXXX";
  int tmp = mkstemp(&name[0]);
  if (tmp >= 0) {
    unlink(name.c_str());
    return tmp;
  }
  why = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
  return -1;
}

// The temporary's length bytes, in order, to fd; 0 or an errno.
int CopyOut(int from, int fd, std::int64_t length) {
  std::vector<char> buf(kCopy);
  common::ProgressStart(static_cast<double>(length), "B");
  for (std::int64_t at = 0; at < length;) {
    const ssize_t got = pread(from, buf.data(), buf.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    if (int err = common::WriteAll(fd, buf.data(), static_cast<std::size_t>(got))) return err;
    at += got;
    common::ProgressAt(static_cast<double>(at));
  }
  return 0;
}

// The piece, when asked, to its file; its length in bytes.
int WritePiece(common::Job& j, const tulm::Walk& walk, std::int64_t& length) {
  length = 0;
  if (j.piece.fd < 0) return 0;
  common::ProgressStart(static_cast<double>(walk.node.size()), "nodes");
  std::string line;
  for (int u : tulm::Piece(walk, Tick)) line += (line.empty() ? "" : " ") + std::to_string(u);
  line += '\n';
  length = static_cast<std::int64_t>(line.size());
  if (int err = common::WriteAll(j.piece.fd, line.data(), line.size())) {
    return common::Refuse(j, j.piece.name, Failed(err));
  }
  return 0;
}

// How the table is written: in node order by threads, with rows kept within
// what memory is left and the rest made again, as long as the threads keep
// up with the writing; else rows placed as they finish. More threads make
// rows faster but leave fewer kept; the estimated fastest way wins.
struct Way {
  bool ordered = true;
  int workers = 0;
  double need = 0;  // bytes of memory besides the program and the reader's tables
};

template <class Cell>
Way Decide(bool seek) {
  using namespace tulm;
  const double bytes = n * (3.0 * n + 1);
  double fields = 0;
  for (int v : order) fields += nr[v];
  const double write = bytes * (seek ? kByteSeconds : kPipeByteSeconds);
  const int most = std::min(Cores(), kMostThreads);
  const double aim = std::clamp(kAimBase + kAimNode * n, kAimLeast, kAimMost);
  // The reader's and the planner's tables, the merge's stretches, and each
  // row's wide characters, where it starts and whether it is kept.
  const double tables = (kTableBytes + kChooseBytes + 16.0) * (n + static_cast<double>(kSlack)) +
                        StreamCells() * sizeof(Cell);
  auto room = [&](int threads) {
    return std::max(kLeast,
                    aim - kProcessBytes - tables - OrderedBytes(threads - 1, sizeof(Cell), true));
  };
  int threads = 1;
  double fastest = 0;
  for (int tried = 1;; tried = std::min(2 * tried, most)) {  // 1, 2, 4, ... threads
    Choose(room(tried) / sizeof(Cell));
    const double make = fields * kFieldSeconds + Cost() * kCellSeconds * sizeof(Cell) / 2;
    // The writing takes its time, or the making spread over the threads
    // with their share of the writing, whichever is longer; threads that
    // wait their turn to write keep up with kEven of that.
    const double time = std::max(write, (make + write) / (kEven * tried));
    if (tried == 1 || time < 0.97 * fastest) {
      fastest = time;
      threads = tried;
    }
    if (tried == most || time <= write) break;  // more threads would only keep fewer rows
  }
  Way w;
  const std::int64_t kept = Choose(room(threads) / sizeof(Cell));
  w.workers = threads - 1;
  w.ordered = fastest <= kPlacedSlowdown * write;
  if (!w.ordered) KeepNothing();
  w.need =
      tables + (w.ordered ? kept * sizeof(Cell) + OrderedBytes(w.workers, sizeof(Cell), Cost() > 0)
                          : PlacedBytes());
  return w;
}

template <class Cell>
int Table(common::Job& j) {
  using namespace tulm;
  const Way way = Decide<Cell>(j.out.seek);
  const double need = way.need;
  const int workers = way.workers;
  const bool ordered = way.ordered;
  std::string no = common::NoRoom("the table needs", need);
  if (!no.empty()) return common::Refuse(j, j.args.in, no);
  const std::string starved =
      "the table needs " + common::MiB(need) + " of memory and cannot have it";
  Target out{j.out.fd, j.out.base, j.out.seek};
  std::int64_t length = 0;
  int err = 0;
  try {
    Gather<Cell>();
    if (ordered) {
      err = Ordered<Cell>(out, workers, length);
    } else if (out.seek) {
      err = Placed<Cell>(out, workers, length);
    } else {
      std::string why;
      const int tmp = Temporary(why);
      if (tmp < 0) return common::Refuse(j, j.args.out, why);
      err = Placed<Cell>(Target{tmp, 0, true}, workers, length);
      if (err == 0) err = CopyOut(tmp, out.fd, length);
      close(tmp);
    }
    Forget();
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in, starved);
  }
  if (err == ENOMEM) return common::Refuse(j, j.args.in, starved);
  if (err != 0) return common::Refuse(j, j.args.out, Failed(err));
  std::int64_t pieceLength = 0;
  try {
    if (j.piece.fd >= 0 && WritePiece(j, WalkOf(), pieceLength) != 0) return 1;
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in, "out of memory for the piece");
  }
  return common::Finish(j, length, pieceLength);
}

template <class Cell>
int Least(common::Job& j) {
  using namespace tulm;
  // The reader's tables, then the layout and rows, and for the piece its
  // walk while the layout is kept, then the piece's own tables.
  const double piece = j.piece.fd >= 0 ? PieceBytes(n) : 0;
  const double need =
      8.0 * (n + static_cast<double>(kSlack)) + std::max(CappedBytes(sizeof(Cell)), piece);
  std::string no = common::NoRoom("the rows need", need);
  if (!no.empty()) return common::Refuse(j, j.args.in, no);
  std::int64_t pieceLength = 0;
  std::string line;
  try {
    common::ProgressStart(n, "nodes");
    Walk walk;
    Capped<Cell>(Tick, j.piece.fd >= 0 ? &walk : nullptr);
    line = std::to_string(best) + "\n";
    if (int err = common::WriteAll(j.out.fd, line.data(), line.size())) {
      return common::Refuse(j, j.args.out, Failed(err));
    }
    if (WritePiece(j, walk, pieceLength) != 0) return 1;
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in,
                          "the rows need " + common::MiB(need) + " of memory and cannot have it");
  }
  return common::Finish(j, static_cast<off_t>(line.size()), pieceLength);
}

}  // namespace

int main(int argc, char** argv) {
  common::Job j;
  j.prog = "tulm";
  int status = common::Begin(j, argc, argv, kHelp, "tulm.in", "0-tulm.out", true);
  if (status >= 0) return status;
  try {
    const std::string why = tulm::Read(j.in);
    common::Done(j);
    if (!why.empty()) return common::Refuse(j, j.args.in, why);
    if (!j.args.noTable) tulm::Plan();
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in, "out of memory for the pairs and tables");
  }
  const bool narrow = tulm::n <= 65536;  // a cut never exceeds n - 1
  if (j.args.noTable) return narrow ? Least<std::uint16_t>(j) : Least<std::int32_t>(j);
  return narrow ? Table<std::uint16_t>(j) : Table<std::int32_t>(j);
}
