// tulm: for every node and piece size, the fewest edges that cut out a
// connected piece of that size whose topmost node is that node.
//
//   tulm [-h] [--version] [INPUT [OUTPUT]]
// Reads INPUT (default "tulm.in"; - for standard input: n, P, then n - 1
// pairs "parent child"; node 1 is the root) and writes OUTPUT (default
// "0-tulm.out"; - for standard output): the n x n cut table and the least cut
// for size P. The output is created or emptied before the input is read and
// holds nothing after a refused or failed run, or one ended by SIGINT, SIGTERM
// or SIGHUP, so no torn table can be taken for an answer. A tree whose tables
// do not fit in the memory this process can have is refused before any is
// taken. A refusal or a failed write is one line on standard error and exit
// status 1; a usage error, status 2; a good run prints nothing and exits 0.
// Time O(n^2). Memory: O(n) when the output can seek (rows are placed as
// they finish) or the kept rows are small; the kept rows (see passes.cpp)
// when it cannot. Backed by tests/tulm_e2e_test.cpp and tests/cli_e2e_test.cpp.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli.h"
#include "driver.h"
#include "passes.h"
#include "room.h"

namespace {

constexpr long long kKept = 32;  // cells a node that the kept rows may take

const char* const kHelp =
    "usage: tulm [-h] [--version] [INPUT [OUTPUT]]\n"
    "For every node of a tree and every piece size, the fewest edges that cut\n"
    "out a connected piece of that size whose topmost node is that node.\n"
    "\n"
    "INPUT (default tulm.in; - for standard input) holds decimal integers\n"
    "separated by white space: n and P, then n - 1 pairs \"parent child\"; node\n"
    "1 is the root. OUTPUT (default 0-tulm.out; - for standard output) gets n\n"
    "lines of n fields of width 3, one line per node and one field per size\n"
    "(IN where there is no such piece), then the least cut for size P.\n"
    "\n"
    "Exit status: 0 answered, 1 input refused or output failed, 2 usage error.\n";

// Whether rows can be written at their own offsets: a regular file or
// device that seeks, not opened for appending.
bool Seeks(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return lseek(fd, 0, SEEK_CUR) >= 0 && flags >= 0 && (flags & O_APPEND) == 0;
}

// Sizes the rows, runs the merge and writes the report.
template <class Cell>
int Tabulate(Run& r, std::int64_t cells) {
  const bool seek = Seeks(r.fd);
  // Rows kept whole go out in the fewest writes; when they would take more
  // than a few cells a node and the output can seek, the rows are placed as
  // they finish instead.
  const bool place = n < MARK && cells > kKept * (n + 1LL) && seek;
  // The rows (or the stack of rows still to be merged and a spare), the
  // tables of the nodes and what the report takes.
  const double rows =
      place ? static_cast<double>(StreamCells() + n + 1) : static_cast<double>(cells);
  double need = rows * sizeof(Cell) + 40.0 * (n + 1000) + ReportBytes(place);
  std::string no = NoRoom("the table needs", need);
  if (!no.empty()) return Refuse(r, r.args.in, no);
  int err = 0;
  try {
    if (place) {
      err = Place<Cell>(r.fd, r.base);
    } else {
      a<Cell>.reset(new Cell[static_cast<std::size_t>(cells)]);
      DF<Cell>(1);
      err = Report<Cell>(r.fd, r.base);
    }
  } catch (const std::bad_alloc&) {
    return Refuse(r, r.args.in, "the table needs " + MiB(need) + " of memory and cannot have it");
  }
  if (err != 0) return Refuse(r, r.args.out, std::string("cannot write: ") + std::strerror(err));
  return Finish(r);
}

}  // namespace

int main(int argc, char** argv) {
  Run r;
  r.prog = "tulm";
  int status = Begin(r, argc, argv, kHelp, "tulm.in", "0-tulm.out");
  if (status >= 0) return status;
  std::string why;
  std::int64_t cells = 0;
  try {
    bool ok = Read(r.in, why);
    Done(r);
    if (!ok) return Refuse(r, r.args.in, why);
    cells = Plan();
  } catch (const std::bad_alloc&) {
    return Refuse(r, r.args.in, "out of memory for the pairs and tables");
  }
  return n <= 65535 ? Tabulate<std::uint16_t>(r, cells) : Tabulate<std::int32_t>(r, cells);
}
