// The answer alone and its piece when the passes get fewer threads than
// they are told (a runtime that caps its teams, as OMP_THREAD_LIMIT does):
// every region shares its work among the threads it has, so the layout,
// the answer, its top and the piece are those of one thread, on every
// shape and piece size, with the work shared out every way.
// Needs: the passes linked in (testkit/tulm_line.h). Time: a few seconds.
// Memory: trees of a few hundred nodes. Threads: teams capped below the ask.
#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testkit/shapes.h"
#include "testkit/tulm_line.h"
#include "testkit/tulm_load.h"
#include "tulm/line/capped.h"
#include "tulm/line/layout.h"
#include "tulm/piece/piece.h"
#include "tulm/tree/tables.h"

namespace tulm {
namespace {

struct Got {
  Answer answer;
  int at = 0;
  std::vector<int> piece;
  std::vector<int> order;  // the layout's nodes by position
};

// The passes told a team of told threads (known, so none is asked for).
template <class Cell>
Got Passes(int told, const Split& split) {
  common::Team team{told, told};
  const Layout lay = Lay(t, sons, team, told > 1 ? 1 : kLayAlone);
  Got got;
  got.order.assign(lay.at.begin(), lay.at.end());
  got.answer = Capped<Cell>(lay, team, nullptr, &got.at, common::Avx2(), split);
  got.piece = Piece(lay, got.at, got.answer, team, nullptr, common::Avx2(), split);
  return got;
}

// The passes told 8 threads inside one team of at most limit threads; 0:
// with no active parallel level left (every region gets one thread).
template <class Cell>
Got Capped8(int limit) {
  Got got;
  if (limit == 0) {
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(0);
    got = Passes<Cell>(8, Tiny());
    omp_set_max_active_levels(levels);
    return got;
  }
#pragma omp teams num_teams(1) thread_limit(limit)
  got = Passes<Cell>(8, Tiny());
  return got;
}

void ExpectSame(const Got& got, const Got& want, const std::string& what) {
  EXPECT_EQ(got.order, want.order) << what;
  EXPECT_EQ(got.answer.cut, want.answer.cut) << what;
  EXPECT_EQ(got.answer.top, want.answer.top) << what;
  EXPECT_EQ(got.at, want.at) << what;
  EXPECT_EQ(got.piece, want.piece) << what;
}

// Every shape, numbered at random, at piece sizes from 1 to n, on teams of
// 0 (no level left), 1, 2 and 3 threads told 8; both cell widths.
TEST(Team, SmallerTeamsGiveTheAnswerOfOne) {
  std::mt19937 rng(8);
  Tree tree;
  for (const char* shape : kShapes) {
    const int nodes = 150 + static_cast<int>(rng() % 100);
    const std::string text = ShapeInput(shape, nodes, 1, true, rng);
    for (const int p : {1, 2, 7, nodes / 2, nodes - 3, nodes}) {
      ASSERT_TRUE(Load(WithP(text, p), tree));
      const Got one = Passes<std::uint16_t>(1, Split());
      for (const int limit : {0, 1, 2, 3}) {
        const std::string what = std::string(shape) + " of " + std::to_string(nodes) +
                                 " nodes, P = " + std::to_string(p) + ", a team of at most " +
                                 std::to_string(limit);
        ExpectSame(Capped8<std::uint16_t>(limit), one, what);
        ExpectSame(Capped8<std::uint32_t>(limit), one, what + ", 32-bit cells");
      }
    }
  }
}

// A star and a random tree large enough for the layout's large bucket
// (sorted by every thread) and for many samples a thread.
TEST(Team, SmallerTeamsLayOutLargeTreesAlike) {
  Tree tree;
  for (const char* shape : {"star", "random", "caterpillar"}) {
    std::mt19937 rng(9);
    ASSERT_TRUE(Load(ShapeInput(shape, 60000, 50, true, rng), tree));
    const Got one = Passes<std::uint32_t>(1, Split());
    for (const int limit : {1, 3}) {
      ExpectSame(Capped8<std::uint32_t>(limit), one,
                 std::string(shape) + ", a team of at most " + std::to_string(limit));
    }
  }
}

}  // namespace
}  // namespace tulm
