// The walk down from the rows the answer's merge kept chooses the sweep's
// piece: on small trees at every piece size, on hundreds and thousands of
// nodes of every shape numbered at random, with the merge on 1, 3 and 8
// threads sharing its work every way (so rows are kept from segments, runs
// of steps and long steps), both cell widths and both builds of the loops.
// Needs: the reader and the passes linked in (testkit/tulm_line.h).
// Time: some seconds. Memory: trees of at most 10^5 nodes. Threads: 1, 3
// and 8.
#include "tulm/piece/descend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testkit/shapes.h"
#include "testkit/tulm_line.h"
#include "testkit/tulm_load.h"
#include "testkit/tulm_reference.h"
#include "tulm/line/capped.h"
#include "tulm/line/kept.h"
#include "tulm/tree/tables.h"

namespace tulm {
namespace {

// The piece of the walk down, the merge on threads with split.
template <class Cell>
std::vector<int> Down(int threads, bool wide, const Split& split) {
  common::Team team{threads};
  const Layout lay = Lay(t, sons, team, threads > 1 ? 1 : kLayAlone);
  KeptRows<Cell> kept = ChooseKept<Cell>(lay, team);
  HoldKept(lay, team, kept);
  int at = 0;
  const Answer answer = Capped<Cell>(lay, team, nullptr, &at, wide, split, &kept);
  return PieceFromKept(lay, kept, at, answer.cut, team);
}

// Every way the merge shares its work, against the sweep's piece.
void ExpectSweepsPiece(const std::vector<int>& want) {
  EXPECT_EQ(Down<std::uint16_t>(1, common::Avx2(), Split()), want) << "1 thread";
  for (bool w : Builds()) {
    for (int threads : {3, 8}) {
      EXPECT_EQ(Down<std::uint16_t>(threads, w, Tiny()), want) << threads << " threads, wide " << w;
    }
    EXPECT_EQ(Down<std::uint32_t>(3, w, Tiny()), want) << "32-bit, wide " << w;
  }
}

TEST(WalkDown, SweepsPieceOnSmallTrees) {
  std::mt19937 rng(31);
  Tree tree;
  int checked = 0;
  for (int round = 0; round < 120; ++round) {
    int nodes = 0;
    const std::string text = SmallInput(rng, round, 12, 3, nodes);
    if (!Load(text, tree)) continue;
    const CutTable want = Brute();
    for (int p = 1; p <= nodes; ++p) {
      ASSERT_TRUE(Load(WithP(text, p), tree));
      SCOPED_TRACE("round " + std::to_string(round) + ", P = " + std::to_string(p));
      const Alone swept = Line<std::uint16_t>(1, common::Avx2(), Split(), true);
      if (swept.answer.cut == kNone) continue;
      ASSERT_EQ(CutOf(swept.piece, nr), LeastOf(want));
      ExpectSweepsPiece(swept.piece);
      ++checked;
    }
  }
  EXPECT_GT(checked, 400);
}

TEST(WalkDown, SweepsPieceOnEveryShape) {
  std::mt19937 rng(2031);
  Tree tree;
  for (const char* shape : kShapes) {
    for (const int nodes : {150 + static_cast<int>(rng() % 250), 2000 + static_cast<int>(rng() % 2000)}) {
      const std::string text = ShapeInput(shape, nodes, 1, true, rng);
      const int m = nodes;
      for (int p : {2, 7, 100, m / 3, m / 2, m * 9 / 10, m - 2, m - 1, m,
                    1 + static_cast<int>(rng() % m)}) {
        if (p < 1 || p > m) continue;
        ASSERT_TRUE(Load(WithP(text, p), tree));
        SCOPED_TRACE(std::string(shape) + " " + std::to_string(m) + ", P = " + std::to_string(p));
        const Alone swept = Line<std::uint16_t>(1, common::Avx2(), Split(), true);
        ASSERT_EQ(CutOf(swept.piece, nr), swept.answer.cut);
        ExpectSweepsPiece(swept.piece);
      }
    }
  }
}

// Pieces of tens of thousands of nodes, put in order and written on the team.
TEST(WalkDown, SweepsPieceOfManyNodes) {
  std::mt19937 rng(2032);
  Tree tree;
  for (const char* shape : {"random", "star", "binary"}) {
    const int nodes = 100000;
    ASSERT_TRUE(Load(ShapeInput(shape, nodes, nodes - 7, true, rng), tree));
    SCOPED_TRACE(shape);
    const Alone swept = Line<std::uint16_t>(1, common::Avx2(), Split(), true);
    EXPECT_EQ(Down<std::uint32_t>(8, common::Avx2(), Split()), swept.piece);
    EXPECT_EQ(PieceText(swept.piece, 8), PieceText(swept.piece));
  }
}

}  // namespace
}  // namespace tulm
