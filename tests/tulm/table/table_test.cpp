// The table's passes against a brute force over connected node sets on small
// random trees and against a plain row-copying merge on a few hundred nodes
// of every shape, numbered at random: the rows kept and made again under
// every budget, the table written in node order and placed, and its fields.
// Needs: the table's library, the plain references of testkit; a team of
// threads where a test says. Time: a few seconds. Memory: full tables of a
// few hundred nodes.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testkit/shapes.h"
#include "testkit/tulm_line.h"
#include "testkit/tulm_load.h"
#include "testkit/tulm_reference.h"
#include "tulm/table/cost.h"
#include "tulm/table/fields.h"
#include "tulm/table/rows.h"
#include "tulm/table/write.h"
#include "tulm/tree/tables.h"

// LLVM 14's Archer, the thread sanitizer's OpenMP tool, fails on a teams
// region on the host: there the limits are left to the other builds.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TREES_TEAMS_UNTOOLED 1
#endif
#endif

namespace tulm {
namespace {

// cells (everything when budget < 0).
template <class Cell>
CutTable Spelt(const Tree& tree, double budget, bool wide) {
  std::vector<char> keep;
  if (budget >= 0) keep = Choose(Units(tree), budget).keep;
  const Rows<Cell> rows = Gather<Cell>(tree, keep, 1, wide);
  std::vector<Cell> work(n + 1), spare(n + 1);
  CutTable tab(n + 1, std::vector<int>(n + 1, kNoPiece));
  for (int v = 1; v <= n; ++v) {
    if (nr[v] == 0) continue;
    const Cell* row = RowOf<Cell>(tree, rows, v, work.data(), spare.data(), wide);
    for (int s = 1; s <= nr[v]; ++s) tab[v][s] = row[s - 1];
  }
  return tab;
}

// The report of a table, spelt out.
std::string Report(const CutTable& tab) {
  std::string s;
  for (int v = 1; v <= n; ++v) {
    for (int j = 1; j <= n; ++j) {
      std::string f = tab[v][j] == kNoPiece ? "IN" : std::to_string(tab[v][j]);
      s += std::string(f.size() < 3 ? 3 - f.size() : 0, ' ') + f;
    }
    s += '\n';
  }
  return s + std::to_string(LeastOf(tab)) + "\n";
}

// What a way of writing wrote to a temporary file from offset base on.
template <class Write>
std::string Written(Write write, off_t base = 0) {
  std::FILE* f = std::tmpfile();
  const std::string head(static_cast<std::size_t>(base), 'h');
  EXPECT_EQ(fwrite(head.data(), 1, head.size(), f), head.size());
  std::fflush(f);
  std::int64_t length = 0;
  EXPECT_EQ(write(Target{fileno(f), base, true}, length), 0);
  std::rewind(f);
  std::string s;
  char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) s.append(chunk, got);
  std::fclose(f);
  EXPECT_EQ(static_cast<std::int64_t>(s.size()), base + length);
  return s.substr(static_cast<std::size_t>(base));
}

// What a way of writing wrote into a pipe, as a reader at its other end got it.
template <class Write>
std::string Piped(Write write) {
  int fd[2];
  EXPECT_EQ(pipe(fd), 0);
  std::string got;
  std::thread reader([&] {
    char chunk[1 << 16];
    for (ssize_t got1; (got1 = read(fd[0], chunk, sizeof chunk)) > 0;) got.append(chunk, got1);
  });
  std::int64_t length = 0;
  EXPECT_EQ(write(Target{fd[1], 0, false}, length), 0);
  close(fd[1]);
  reader.join();
  close(fd[0]);
  EXPECT_EQ(static_cast<std::int64_t>(got.size()), length);
  return got;
}

TEST(Table, RowOneOfNineNodes) {
  Tree tree;
  ASSERT_TRUE(Load("9 6 1 2 1 3 1 6 2 7 3 4 4 5 4 8 4 9", tree));
  CutTable tab = Spelt<std::uint16_t>(tree, -1, false);
  EXPECT_EQ(std::vector<int>(tab[1].begin() + 1, tab[1].end()),
            (std::vector<int>{3, 2, 2, 1, 1, 2, 1, 1, 0}));
}

TEST(Table, MatchesBruteForce) {
  std::mt19937 rng(1222);
  int checked = 0;
  Tree tree;
  for (int round = 0; round < 600; ++round) {
    if (!Load(RandomInput(rng, 1 + static_cast<int>(rng() % 12)), tree)) continue;
    ++checked;
    const CutTable want = Brute();
    SCOPED_TRACE("round " + std::to_string(round));
    for (double budget : {-1.0, 0.0, 4.0}) {
      ASSERT_EQ(Spelt<std::uint16_t>(tree, budget, common::Avx2()), want) << "budget " << budget;
      ASSERT_EQ(Spelt<std::uint32_t>(tree, budget, common::Avx2()), want) << "budget " << budget;
    }
    EXPECT_EQ(Line<std::uint16_t>().answer.cut, LeastOf(want));
  }
  EXPECT_GT(checked, 300);
}

// Every shape in both numberings, and random inputs with strays, against the
// plain merge: every node's row with every row kept, with only the tops of
// the heavy paths kept (every other row made again), and in between; both
// cell widths, both builds of the loops.
TEST(Table, MatchesPlainMerge) {
  std::mt19937 rng(2026);
  std::vector<std::string> inputs;
  for (const char* shape : kShapes) {
    for (bool shuffled : {false, true}) {
      inputs.push_back(ShapeInput(shape, 200 + static_cast<int>(rng() % 200), 7, shuffled, rng));
    }
  }
  Tree tree;
  for (int i = 0; i < 2; ++i) {
    std::string in;
    do {
      in = RandomInput(rng, 200 + static_cast<int>(rng() % 200));
    } while (!Load(in, tree));  // a few put node 1 on a cycle
    inputs.push_back(in);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_TRUE(Load(inputs[i], tree));
    const CutTable want = PlainCuts();
    for (bool w : Builds()) {
      SCOPED_TRACE("input " + std::to_string(i) + (w ? " wide" : " base"));
      for (double budget : {-1.0, 0.0, 3.0 * n}) {
        ASSERT_EQ(Spelt<std::uint16_t>(tree, budget, w), want) << "budget " << budget;
        ASSERT_EQ(Spelt<std::uint32_t>(tree, budget, w), want) << "budget " << budget;
      }
      EXPECT_EQ(Line<std::uint16_t>(1, w).answer.cut, LeastOf(want));
      EXPECT_EQ(Line<std::uint32_t>(1, w).answer.cut, LeastOf(want));
      EXPECT_EQ(Line<std::uint32_t>(3, w, Tiny()).answer.cut, LeastOf(want));
    }
  }
}

// The table merge's knobs that share even a small tree's merge every way:
// tasks, shared joins, paths swept in windows.
Split EveryMergeWay() {
  Split s;
  s.taskNodes = 8;
  s.shareCells = 64;
  s.windowWork = 1;
  s.windowWidth = 4;
  return s;
}

// The merge on a team of threads, with every way of sharing it forced onto
// small trees (tasks, shared joins, paths swept in windows), keeps the same
// rows, counts the same wide fields and finds the same answer as on one
// thread, on every shape numbered at random; the trees have fields of 1000
// and more.
TEST(Table, ThreadsGatherTheSameRows) {
  std::mt19937 rng(77);
  const Split forced = EveryMergeWay();
  Tree tree;
  for (const char* shape : kShapes) {
    ASSERT_TRUE(Load(ShapeInput(shape, 1000 + static_cast<int>(rng() % 300),
                                1 + static_cast<int>(rng() % 60), true, rng),
                     tree));
    SCOPED_TRACE(shape);
    for (double budget : {-1.0, 0.0}) {
      const std::vector<char> keep =
          budget >= 0 ? Choose(Units(tree), budget).keep : std::vector<char>();
      const Rows<std::uint16_t> one = Gather<std::uint16_t>(tree, keep);
      std::int64_t cells = 0;
      for (int v = 1; v <= n; ++v) cells += one.kept[v] >= 0 ? nr[v] : 0;
      for (int threads : {2, 3, 8}) {
        common::Team team{threads};
        const Rows<std::uint16_t> rows =
            Gather<std::uint16_t>(tree, keep, common::TeamSize(team), common::Avx2(), forced);
        EXPECT_EQ(rows.extra, one.extra) << threads;
        EXPECT_EQ(rows.answer.cut, one.answer.cut) << threads;
        EXPECT_EQ(rows.answer.top, one.answer.top) << threads;
        EXPECT_TRUE(std::equal(one.store.get(), one.store.get() + cells, rows.store.get()))
            << threads << " threads, budget " << budget;
      }
    }
  }
}

// The merge told of a team larger than the region gets (a thread limit on
// the teams around it, or a region nested in an active one, which gets one
// thread) splits its work by the team it has: the same rows, counts and
// answer as on one thread, with every way of sharing forced onto small
// trees.
TEST(Table, SmallerTeamSameRows) {
  std::mt19937 rng(78);
  const Split forced = EveryMergeWay();
  Tree tree;
  for (const char* shape : {"caterpillar", "path", "broom", "random"}) {
    ASSERT_TRUE(Load(ShapeInput(shape, 1200, 1 + static_cast<int>(rng() % 60), true, rng), tree));
    SCOPED_TRACE(shape);
    const Rows<std::uint16_t> one = Gather<std::uint16_t>(tree, {});
    std::int64_t cells = 0;
    for (int v = 1; v <= n; ++v) cells += one.kept[v] >= 0 ? nr[v] : 0;
    auto same = [&](const Rows<std::uint16_t>& rows, const std::string& how) {
      EXPECT_EQ(rows.extra, one.extra) << how;
      EXPECT_EQ(rows.answer.cut, one.answer.cut) << how;
      EXPECT_EQ(rows.answer.top, one.answer.top) << how;
      EXPECT_TRUE(std::equal(one.store.get(), one.store.get() + cells, rows.store.get())) << how;
    };
#if !TREES_TEAMS_UNTOOLED
    for (int limit : {1, 2, 3}) {
      Rows<std::uint16_t> rows;
#pragma omp teams num_teams(1) thread_limit(limit)
      rows = Gather<std::uint16_t>(tree, {}, 8, common::Avx2(), forced);
      same(rows, "8 told, a limit of " + std::to_string(limit));
    }
#endif
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(1);
    Rows<std::uint16_t> nested;
#pragma omp parallel num_threads(2)
    {
#pragma omp single
      nested = Gather<std::uint16_t>(tree, {}, 8, common::Avx2(), forced);
    }
    omp_set_max_active_levels(levels);
    same(nested, "8 told, nested in an active region");
  }
}

// Decide fits the room it is told of: the way it picks needs no more than
// the room, with no more threads than with room to spare, or, when no way
// fits, it is the way that needs least; the rows it keeps make the same
// table.
TEST(Table, DecideFitsTheRoom) {
  std::mt19937 rng(79);
  Tree tree;
  for (const char* shape : {"caterpillar", "random", "path", "star"}) {
    ASSERT_TRUE(Load(ShapeInput(shape, 3000, 1500, true, rng), tree));
    SCOPED_TRACE(shape);
    const Scale scale = Measure(tree);
    const double first = (kTableBytes + kChooseBytes) * (n + static_cast<double>(kSlack));
    const Writing roomy = Decide(scale, 2, true, 8, -1, 0);
    const Writing tight = Decide(scale, 2, true, 8, 0, 0);
    EXPECT_LE(tight.need, roomy.need);
    for (double share : {1.0, 0.95, 0.9, 0.8, 0.7, 0.6, 0.5}) {
      const double room = std::max(roomy.need * share, first);  // past the first check
      const Writing w = Decide(scale, 2, true, 8, room - first, 0);
      SCOPED_TRACE("room " + std::to_string(share) + " of the need");
      if (w.need > room) {
        EXPECT_EQ(w.need, tight.need);
        continue;
      }
      EXPECT_LE(w.workers, roomy.workers);
      const Rows<std::uint16_t> rows = Gather<std::uint16_t>(tree, w.keep);
      const Rows<std::uint16_t> all = Gather<std::uint16_t>(tree, {});
      std::vector<std::uint16_t> work(n + 1), spare(n + 1);
      for (int v = 1; v <= n; ++v) {
        if (nr[v] == 0) continue;
        const std::uint16_t* got =
            RowOf<std::uint16_t>(tree, rows, v, work.data(), spare.data(), false);
        const std::uint16_t* want = RowOf<std::uint16_t>(tree, all, v, nullptr, nullptr, false);
        ASSERT_TRUE(std::equal(want, want + nr[v], got)) << "node " << v;
      }
    }
  }
}

// Both ways of writing give the plain table's bytes: in node order with
// rows kept or made again, by threads or by this one, into a file and into a
// pipe, and placed; from a starting offset too. The trees have fields of
// 1000 and more.
TEST(Table, BothWaysWriteThePlainTable) {
  std::mt19937 rng(99);
  Tree tree;
  for (const char* shape : {"broom", "caterpillar", "deep", "random"}) {
    ASSERT_TRUE(Load(ShapeInput(shape, 2200, 40, true, rng), tree));
    const std::string want = Report(PlainCuts());
    SCOPED_TRACE(shape);
    const std::vector<Unit> units = Units(tree);
    for (double budget : {-1.0, 0.0}) {
      const std::vector<char> keep = budget >= 0 ? Choose(units, budget).keep : std::vector<char>();
      const Rows<std::uint16_t> rows = Gather<std::uint16_t>(tree, keep);
      for (int workers : {0, 3}) {
        auto write = [&](const Target& out, std::int64_t& length) {
          return Ordered<std::uint16_t>(out, workers, tree, rows, length);
        };
        EXPECT_TRUE(Written(write) == want) << "budget " << budget << ", workers " << workers;
        EXPECT_TRUE(Piped(write) == want) << "pipe, budget " << budget << ", workers " << workers;
      }
    }
    const Rows<std::uint16_t> none =
        Gather<std::uint16_t>(tree, std::vector<char>(static_cast<std::size_t>(n) + 1, 0));
    EXPECT_TRUE(Written(
                    [&](const Target& out, std::int64_t& length) {
                      return Placed<std::uint16_t>(out, 1, tree, none, length);
                    },
                    5) == want);
    const Rows<std::uint32_t> all = Gather<std::uint32_t>(tree, {});
    EXPECT_TRUE(Written(
                    [&](const Target& out, std::int64_t& length) {
                      return Ordered<std::uint32_t>(out, 2, tree, all, length);
                    },
                    3) == want);
  }
}

// Every value a 16-bit cell can hold, in runs of every width and in the
// vector code's blocks of sixteen, against the plain field of each value;
// and 32-bit values past every 16-bit one, 99999 among them.
TEST(Table, EveryValueFormattedPlainly) {
  Fields(65535);
  std::vector<std::uint16_t> cells;
  for (int x = 0; x <= 65535; ++x) cells.push_back(static_cast<std::uint16_t>(x));
  for (int x = 0; x < 3000; ++x) cells.push_back(static_cast<std::uint16_t>((x * 7919) % 12000));
  std::string want;
  for (std::uint16_t x : cells) {
    std::string f = std::to_string(x);
    want += std::string(f.size() < 3 ? 3 - f.size() : 0, ' ') + f;
  }
  for (bool w : Builds()) {
    std::string got = FieldText(cells.data(), static_cast<int>(cells.size()), w);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t at = 0; at < want.size(); at += 3000) {
      ASSERT_EQ(got.substr(at, 3000), want.substr(at, 3000)) << "from character " << at;
    }
  }
  Fields(2000000);
  const std::vector<std::uint32_t> big = {99999, 100000,     65535, 65536, 7,  999999, 1999999,
                                          99998, 2147483647, 1000,  0,     12, 123456, 65534};
  for (bool w : Builds()) {
    Text text;
    Format(text, big.data(), static_cast<int>(big.size()), 0, w);
    EXPECT_EQ(std::string(text.data(), text.size),
              "999991000006553565536  799999919999999999821474836471000  0 1212345665534");
    EXPECT_EQ(Extra(big.data(), static_cast<int>(big.size()), w),
              2u + 3 + 2 + 2 + 0 + 3 + 4 + 2 + 7 + 1 + 0 + 0 + 3 + 2);
  }
  NoFields();
}

}  // namespace
}  // namespace tulm
