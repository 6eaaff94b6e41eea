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
// Time O(n^2), memory: the rows (see passes.cpp) plus O(n).
// Backed by tests/tulm_e2e_test.cpp.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "driver.h"
#include "passes.h"

namespace {

const char* const kIn = "tulm.in";
const char* const kOut = "0-tulm.out";

int Fail(const char* file, const std::string& why) {
  std::fprintf(stderr, "tulm: %s: %s\n", file, why.c_str());
  return 1;
}

std::string MiB(double bytes) {
  char s[32];
  std::snprintf(s, sizeof s, "%.1f MiB", bytes / (1 << 20));
  return s;
}

// Memory the system can give without swapping, or -1 when it does not say.
double Available() {
  std::ifstream info("/proc/meminfo");
  std::string key;
  double kb;
  while (info >> key >> kb) {
    if (key == "MemAvailable:") return kb * 1024;
    info.ignore(1 << 10, '\n');
  }
  return -1;
}

// Sizes the rows, runs the merge and writes the report.
template <class Cell>
int Finish(std::FILE* fout, std::int64_t cells) {
  // Rows, the output block and the run of markers.
  double need = static_cast<double>(cells) * sizeof(Cell) + (1 << 20) + 3.0 * n;
  double have = Available();
  std::string want = "the table needs " + MiB(need) + " of memory";
  if (have >= 0 && need > have) {
    std::fclose(fout);
    return Fail(kIn, want + " and " + MiB(have) + " is available");
  }
  try {
    a<Cell>.reset(new Cell[static_cast<std::size_t>(cells)]);
  } catch (const std::bad_alloc&) {
    std::fclose(fout);
    return Fail(kIn, want + " and cannot have it");
  }
  DF<Cell>(1);
  errno = 0;
  bool ok = Report<Cell>(fout);
  int err = errno;
  ok = std::fclose(fout) == 0 && ok;
  if (!ok) {
    if (err == 0) err = errno;
    // No truncated table may be taken for an answer.
    if (std::FILE* f = std::fopen(kOut, "w")) std::fclose(f);
    return Fail(kOut, std::string("cannot write: ") + std::strerror(err));
  }
  return 0;
}

}  // namespace

int main() {
  std::FILE* fout = std::fopen(kOut, "w");
  if (fout == nullptr)
    return Fail(kOut, std::string("cannot open for writing: ") + std::strerror(errno));
  std::FILE* fin = std::fopen(kIn, "r");
  if (fin == nullptr) {
    int err = errno;
    std::fclose(fout);
    return Fail(kIn, std::string("cannot open: ") + std::strerror(err));
  }
  std::string why;
  bool ok = Read(fin, why);
  std::fclose(fin);
  if (!ok) {
    std::fclose(fout);
    return Fail(kIn, why);
  }
  std::int64_t cells = Plan();
  return n <= 65535 ? Finish<std::uint16_t>(fout, cells) : Finish<std::int32_t>(fout, cells);
}
