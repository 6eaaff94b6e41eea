// tulm --piece at big piece sizes end to end: without the table the piece
// comes from the rows the answer's merge keeps, with it from the plan's
// sweep; on every shape numbered at random, the two are the same line, on
// one thread and on three, and the drawing shows that piece too.
// Needs: the built tulm.
// Time: a few seconds (tables of 1500 nodes).
#include <gtest/gtest.h>

#include <random>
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

}  // namespace
