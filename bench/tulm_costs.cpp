// Measures the machine constants of tulm's cost model (tulm/table/cost.cpp)
// on this machine, Release build, one thread unless said:
//   field  seconds a field takes to format (Format, AVX2 where the CPU has
//          it), over rows of 10^4 cuts below 100
//   cell   seconds a step of making rows again takes (RowOf, 16-bit cells),
//          over every row of a 10^4-node caterpillar that keeps only the
//          tops of its heavy paths
//   byte   seconds a byte takes into a file in the current folder, 300 MB
//          in writes of 1 MiB; pipe: the same into a pipe that a thread
//          reads, widened as the writer widens it (common::WidenPipe)
//   placed the placed writer's time over the ordered one's, one thread, on a
//          10^4-node path into a file in the current folder
//   even   on a 10^4-node caterpillar numbered at random, the ordered
//          writer's time t at 2, 4 and 8 threads against its making alone
//          (into /dev/null) and its writing alone (one thread, less the
//          making): (make + write) / (threads * t), the share of the threads'
//          time that goes to the work
//   merge  seconds the merge (Gather) takes a cell it touches (rows.h
//          MergeCells), one thread, on trees of 10^4 and 3 * 10^4 nodes
//          numbered at random; and its time on one thread and on the team
//          of every core, which says from what time alone the team pays
// bench/README.md holds the figures; cost.cpp's constants come from them.
// Needs: a Release build, some 300 MB free in the current folder.
// Time: some ten seconds. Memory: the 3 * 10^4-node trees' rows (tens of
// MiB). Threads: one, but for the even and merge lines.
// Usage: tulm_costs   (prints one line a figure)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/cpu.h"
#include "common/files.h"
#include "common/threads.h"
#include "testkit/shapes.h"
#include "testkit/text_file.h"
#include "tulm/tree/read.h"
#include "tulm/table/fields.h"
#include "tulm/table/rows.h"
#include "tulm/table/write.h"
#include "tulm/tree/tables.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

tulm::Tree Load(const std::string& text) {
  const int fd = TextFile(text);
  common::Team one{1};
  if (fd < 0 || !tulm::Read(fd, one).empty()) std::abort();
  close(fd);
  return tulm::Plan();
}

// Seconds of writing bytes in blocks of 1 MiB to fd.
double Write(int fd, std::int64_t bytes) {
  std::vector<char> block(1 << 20, ' ');
  const double start = Now();
  for (std::int64_t left = bytes; left > 0;) {
    const ssize_t got = write(fd, block.data(), std::min<std::int64_t>(left, block.size()));
    if (got <= 0) std::abort();
    left -= got;
  }
  return Now() - start;
}

template <class Write>
double Timed(Write write) {
  const double start = Now();
  write();
  return Now() - start;
}

// field: seconds a field takes to format.
void FieldCost(bool wide) {
  const int len = 10000, rounds = 2000;
  std::vector<std::uint16_t> row(len);
  std::mt19937 rng(1);
  for (auto& c : row) c = static_cast<std::uint16_t>(rng() % 100);
  tulm::Fields(len);
  tulm::Text text;
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    const double start = Now();
    for (int k = 0; k < rounds; ++k) {
      text.size = 0;
      tulm::Format(text, row.data(), len, 3 * len, wide);
    }
    best = std::min(best, (Now() - start) / (double(len) * rounds));
  }
  tulm::NoFields();
  std::printf("field  %.2e s\n", best);
}

// cell: seconds a step of making rows again takes.
void CellCost(bool wide) {
  using namespace tulm;
  std::mt19937 rng(2);
  const Tree tree = Load(ShapeInput("caterpillar", 10000, 5000, true, rng));
  const Keeping k = Choose(Units(tree), 0);
  const Rows<std::uint16_t> rows = Gather<std::uint16_t>(tree, k.keep, 1, wide);
  std::vector<std::uint16_t> work(n + 1), spare(n + 1);
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    const double start = Now();
    for (int v = 1; v <= n; ++v) RowOf(tree, rows, v, work.data(), spare.data(), wide);
    best = std::min(best, (Now() - start) / k.remake);
  }
  std::printf("cell   %.2e s\n", best);
}

// byte: seconds a byte takes into a file, bytes bytes a try.
void ByteCost(std::int64_t bytes) {
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    const int fd = open("tulm_costs.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    best = std::min(best, Write(fd, bytes) / bytes);
    close(fd);
    unlink("tulm_costs.out");
  }
  std::printf("byte   %.2e s\n", best);
}

// pipe: the same into a pipe that a thread reads, widened as the writer does.
void PipeCost(std::int64_t bytes) {
  double best = 1e9;
  for (int r = 0; r < 5; ++r) {
    int fd[2];
    if (pipe(fd) != 0) std::abort();
    common::WidenPipe(fd[1]);
    std::thread reader([&] {
      std::vector<char> buf(1 << 16);
      while (read(fd[0], buf.data(), buf.size()) > 0) {
      }
    });
    best = std::min(best, Write(fd[1], bytes) / bytes);
    close(fd[1]);
    reader.join();
    close(fd[0]);
  }
  std::printf("pipe   %.2e s\n", best);
}

// placed: the placed writer's time over the ordered one's.
void PlacedCost(bool wide) {
  using namespace tulm;
  const Tree tree = Load(ShapeInput("path", 10000, 5000));
  const Rows<std::uint16_t> all = Gather<std::uint16_t>(tree, {}, 1, wide);
  const Rows<std::uint16_t> none =
      Gather<std::uint16_t>(tree, std::vector<char>(static_cast<std::size_t>(n) + 1, 0), 1, wide);
  double ordered = 1e9, placed = 1e9;
  for (int r = 0; r < 5; ++r) {
    std::int64_t length = 0;
    int fd = open("tulm_costs.out", O_RDWR | O_CREAT | O_TRUNC, 0644);
    ordered = std::min(ordered, Timed([&] { Ordered(Target{fd, 0, true}, 0, tree, all, length); }));
    close(fd);
    unlink("tulm_costs.out");
    fd = open("tulm_costs.out", O_RDWR | O_CREAT | O_TRUNC, 0644);
    placed = std::min(placed, Timed([&] { Placed(Target{fd, 0, true}, 0, tree, none, length); }));
    close(fd);
    unlink("tulm_costs.out");
  }
  std::printf("placed %.2f times\n", placed / ordered);
}

// The least seconds of five ordered writes of rows into path on threads.
double OrderedSeconds(const tulm::Tree& tree, const tulm::Rows<std::uint16_t>& rows,
                      const char* path, int threads) {
  double best = 1e9;
  std::int64_t length = 0;
  for (int r = 0; r < 5; ++r) {
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    best = std::min(best, Timed([&] {
                      tulm::Ordered(tulm::Target{fd, 0, true}, threads - 1, tree, rows, length);
                    }));
    close(fd);
    if (std::string(path) != "/dev/null") unlink(path);
  }
  return best;
}

// even: the share of the ordered writer's threads' time that goes to the work.
void EvenCost(bool wide) {
  using namespace tulm;
  std::mt19937 rng(3);
  const Tree tree = Load(ShapeInput("caterpillar", 10000, 5000, true, rng));
  const Keeping k = Choose(Units(tree), 0);
  const Rows<std::uint16_t> rows = Gather<std::uint16_t>(tree, k.keep, 1, wide);
  const double make = OrderedSeconds(tree, rows, "/dev/null", 1);  // making and formatting alone
  const double alone = OrderedSeconds(tree, rows, "tulm_costs.out", 1) - make;  // the writing
  for (int threads : {2, 4, 8}) {
    const double secs = OrderedSeconds(tree, rows, "tulm_costs.out", threads);
    std::printf("even   %d threads: %.3f s against %.3f s making and %.3f s writing: %.2f\n",
                threads, secs, make, alone, (make + alone) / (threads * secs));
  }
}

// merge: seconds the merge takes a cell it touches; its time on one thread
// and on the team.
void MergeCost(bool wide) {
  using namespace tulm;
  common::Team team{0};
  const int threads = common::TeamSize(team);
  for (const char* shape : {"random", "caterpillar", "deep", "star"}) {
    for (int nodes : {10000, 30000}) {
      std::mt19937 rng(4);
      const Tree tree = Load(ShapeInput(shape, nodes, nodes / 2, true, rng));
      const double cells = MergeCells(tree);
      const std::vector<char> keep(static_cast<std::size_t>(n) + 1, 0);
      double one = 1e9, all = 1e9;
      for (int r = 0; r < 5; ++r) {
        one = std::min(one, Timed([&] { Gather<std::uint16_t>(tree, keep, 1, wide); }));
        all = std::min(all, Timed([&] { Gather<std::uint16_t>(tree, keep, threads, wide); }));
      }
      std::printf("merge  %-11s %5d nodes: %.2e s a cell; %.2f ms on one thread, %.2f ms on %d\n",
                  shape, nodes, one / cells, 1e3 * one, 1e3 * all, threads);
    }
  }
}

}  // namespace

int main() {
  const bool wide = common::Avx2();
  const std::int64_t bytes = 300LL << 20;
  FieldCost(wide);
  CellCost(wide);
  ByteCost(bytes);
  PipeCost(bytes);
  PlacedCost(wide);
  EvenCost(wide);
  MergeCost(wide);
  return 0;
}
