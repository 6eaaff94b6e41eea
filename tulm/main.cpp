// tulm: for every node and piece size, the fewest edges that cut out a
// connected piece of that size whose topmost node is that node.
//
// Reads "tulm.in" (n, P, then n - 1 pairs "parent child"; node 1 is the root)
// and writes "0-tulm.out": the n x n cut table and the least cut for size P.
// "0-tulm.out" is emptied before the input is opened and written only once the
// whole table is known; a refused or failed run leaves it empty. A tree whose
// rows do not fit in the memory this machine has free is refused before any
// is taken. A refusal or a failed write is one line on standard error and exit
// status 1; a good run prints nothing and exits 0. Arguments are ignored.
// Time O(n^2). Memory: O(n) when the output can seek (rows are placed as
// they finish); the kept rows (see passes.cpp) when it cannot.
// Backed by tests/tulm_e2e_test.cpp.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "driver.h"
#include "passes.h"
#include "room.h"

namespace {

const char* const kIn = "tulm.in";
const char* const kOut = "0-tulm.out";
constexpr long long kKept = 32;  // cells a node that the kept rows may take

int Fail(const char* file, const std::string& why) {
  std::fprintf(stderr, "tulm: %s: %s\n", file, why.c_str());
  return 1;
}

// Whether rows can be written at their own offsets: a regular file or
// device that seeks, not opened for appending.
bool Seeks(int fd, std::int64_t& base) {
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  int flags = fcntl(fd, F_GETFL);
  base = at;
  return flags >= 0 && (flags & O_APPEND) == 0;
}

// Sizes the rows, runs the merge and writes the report.
template <class Cell>
int Finish(int fd, std::int64_t cells) {
  std::int64_t base = 0;
  const bool seek = Seeks(fd, base);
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
  if (!no.empty()) {
    close(fd);
    return Fail(kIn, no);
  }
  int err = 0;
  try {
    if (place) {
      err = Place<Cell>(fd, base);
    } else {
      a<Cell>.reset(new Cell[static_cast<std::size_t>(cells)]);
      DF<Cell>(1);
      err = Report<Cell>(fd);
    }
  } catch (const std::bad_alloc&) {
    close(fd);
    return Fail(kIn, "the table needs " + MiB(need) + " of memory and cannot have it");
  }
  if (err != 0) {
    // No truncated table may be taken for an answer.
    if (ftruncate(fd, base) != 0) {
      // not a regular file: nothing is left to empty
    }
    close(fd);
    return Fail(kOut, std::string("cannot write: ") + std::strerror(err));
  }
  if (close(fd) != 0) {
    err = errno;
    if (std::FILE* f = std::fopen(kOut, "w")) std::fclose(f);
    return Fail(kOut, std::string("cannot write: ") + std::strerror(err));
  }
  return 0;
}

}  // namespace

int main() {
  int fd = open(kOut, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(kOut, std::string("cannot open for writing: ") + std::strerror(errno));
  std::FILE* fin = std::fopen(kIn, "r");
  if (fin == nullptr) {
    int err = errno;
    close(fd);
    return Fail(kIn, std::string("cannot open: ") + std::strerror(err));
  }
  std::string why;
  bool ok = Read(fin, why);
  std::fclose(fin);
  if (!ok) {
    close(fd);
    return Fail(kIn, why);
  }
  std::int64_t cells = Plan();
  return n <= 65535 ? Finish<std::uint16_t>(fd, cells) : Finish<std::int32_t>(fd, cells);
}
