// tulm --piece at big piece sizes end to end: without the table the piece
// comes from the rows the answer's merge keeps, with it from the plan's
// sweep; on every shape numbered at random, the two are the same line, on
// one thread and on three, and the drawing shows that piece too. Under an
// address space that holds the rows but not the sweep's walk, the run
// refuses in one line.
// Needs: the built tulm, a shell with ulimit.
// Time: some seconds (tables of 1500 nodes, caterpillars of 5 * 10^5).
// Memory: the runs', at most some tens of MiB.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

TEST(TulmPiece, BigPiecesAreTheSameWithTheTableAndWithout) {
  std::mt19937 rng(41);
  for (const char* shape : kShapes) {
    const int nodes = 1200 + static_cast<int>(rng() % 300);
    for (const int p : {300, nodes / 2, nodes * 9 / 10, nodes - 1}) {
      SCOPED_TRACE(std::string(shape) + " " + std::to_string(nodes) + ", P = " + std::to_string(p));
      TempDir d;
      d.write("tulm.in", ShapeInput(shape, nodes, p, true, rng));
      const Outcome with = d.run(TREES_TULM_BIN, "", "-q --piece=- tulm.in table");
      ASSERT_EQ(with.status, 0) << with.err;
      for (const char* threads : {"-T 1", "-T 3"}) {
        const Outcome alone =
            d.run(TREES_TULM_BIN, "", std::string("-q ") + threads + " --no-table --piece=- tulm.in line");
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(alone.out, with.out) << threads;
      }
      const Outcome drawn = d.run(TREES_TULM_BIN, "", "-q --no-table --piece=piece --dot=g tulm.in line");
      ASSERT_EQ(drawn.status, 0) << drawn.err;
      EXPECT_EQ(d.read("piece"), with.out);
    }
  }
}

// A caterpillar whose answer's rows fit in the limit, but not the sweep's
// walk (28 bytes a position) and rows: the piece's need is checked before
// the walk takes it, so the run answers or refuses as a check does, never
// killed nor refused for a need it does not have.
TEST(TulmPiece, SweepUnderALimitAnswersOrRefuses) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  const int nodes = 500000;
  const std::regex refusal(
      "tulm: tulm\\.in: the piece needs [0-9.]+ MiB of memory and "
      "([0-9.]+ MiB is available|cannot have it)\n");
  for (const int p : {nodes / 2, nodes * 9 / 10}) {
    TempDir d;
    d.write("tulm.in", ShapeInput("caterpillar", nodes, p));
    for (const char* limit : {"28000", "30000", "32000"}) {
      SCOPED_TRACE("P = " + std::to_string(p) + ", ulimit -v " + limit);
      const Outcome r = d.run(TREES_TULM_BIN, std::string("ulimit -v ") + limit + ";",
                              "-q --no-table --piece=piece tulm.in line");
      if (r.status == 0) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(d.read("line"), "2\n");
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(std::regex_match(r.err, refusal)) << r.err;
      }
    }
  }
}

}  // namespace
