// The answer alone of --no-table and the piece of --piece against a brute
// force on small trees and the plain merge on hundreds of nodes of every
// shape, numbered at random, at every piece size, on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "testkit/shapes.h"
#include "testkit/tulm_line.h"
#include "testkit/tulm_load.h"
#include "testkit/tulm_reference.h"
#include "tulm/piece/piece.h"
#include "tulm/tree/tables.h"

namespace tulm {
namespace {

// Of the least-cut pieces with the walk's top, the one that takes the
// earliest positions of the walk, found by trying every set of positions.
std::vector<int> FirstInWalk(const Walk& walk, int cut) {
  const int L = static_cast<int>(walk.node.size());
  std::vector<int> first;
  for (unsigned mask = 0; mask < 1u << (L - 1); ++mask) {
    std::vector<int> set{walk.node[0]};
    for (int p = 1; p < L; ++p) {
      if (mask >> (L - 1 - p) & 1) set.push_back(walk.node[static_cast<std::size_t>(p)]);
    }
    if (static_cast<int>(set.size()) == P && CutOf(set, nr) == cut) first = set;
  }
  std::sort(first.begin(), first.end());
  return first;
}

// The lowest-numbered node whose row reaches cut at size P.
int TopOf(const CutTable& want, int cut) {
  for (int v = 1; v <= n; ++v) {
    if (want[v][P] == cut) return v;
  }
  return 0;
}

// The piece: P connected nodes, cut the least, topmost the lowest-numbered
// node whose row reaches it, the first such in the walk; the layout's sweep
// chooses the plan's walk's piece, so a run with the table chooses the same,
// for every piece size, on 1, 3 and 8 threads with the work shared out
// every way, both cell widths and both builds of the loops.
TEST(Tulm, PieceHasTheLeastCutForEverySize) {
  std::mt19937 rng(5);
  int checked = 0;
  Tree tree;
  common::Team one{1};
  for (int round = 0; round < 150; ++round) {
    const int nodes = 1 + static_cast<int>(rng() % 12);
    const std::string text =
        round % 3 == 0 ? ShapeInput(kShapes[round / 3 % std::size(kShapes)], nodes, 1, true, rng)
                       : RandomInput(rng, nodes);
    if (!Load(text, tree)) continue;
    const CutTable want = Brute();
    for (int p = 1; p <= nodes; ++p) {
      ASSERT_TRUE(Load(WithP(text, p), tree));
      SCOPED_TRACE("round " + std::to_string(round) + ", P = " + std::to_string(p));
      const Alone got = Line<std::uint16_t>(1, common::Avx2(), Split(), true);
      const Answer& answer = got.answer;
      ASSERT_EQ(answer.cut, LeastOf(want));
      ASSERT_EQ(answer.top, answer.cut == kNone ? 0 : TopOf(want, answer.cut));
      const Walk walk = WalkOf(tree, answer);
      EXPECT_EQ(Piece(walk, answer, one), got.piece);
      if (answer.cut == kNone) {
        EXPECT_TRUE(got.piece.empty());
        continue;
      }
      ++checked;
      ASSERT_EQ(static_cast<int>(got.piece.size()), P);
      EXPECT_TRUE(std::is_sorted(got.piece.begin(), got.piece.end()));
      EXPECT_EQ(CutOf(got.piece, nr), answer.cut);
      EXPECT_EQ(got.piece, FirstInWalk(walk, answer.cut));
      for (bool w : Builds()) {
        for (int threads : {3, 8}) {
          const Alone shared = Line<std::uint16_t>(threads, w, Tiny(), true);
          EXPECT_EQ(shared.answer.cut, answer.cut) << threads << " threads, wide " << w;
          EXPECT_EQ(shared.answer.top, answer.top) << threads << " threads, wide " << w;
          EXPECT_EQ(shared.piece, got.piece) << threads << " threads, wide " << w;
        }
        const Alone wider = Line<std::uint32_t>(3, w, Tiny(), true);
        EXPECT_EQ(wider.answer.top, answer.top) << "32-bit, wide " << w;
        EXPECT_EQ(wider.piece, got.piece) << "32-bit, wide " << w;
      }
    }
  }
  EXPECT_GT(checked, 500);
}

// Ties. A root over three leaves, pieces of two: {1, 2}, {1, 3} and {1, 4}
// all have cut 2; the children have one node each, so 2 (the lowest-numbered)
// is the heavy child and is walked last, and 3 is met first: {1, 3}. Give
// node 4 a subtree whose pieces cost as much ({5, 6} has cut 2 too, but its
// top is not the lowest): 4 is walked last, 2 first: {1, 2}. And two chains
// under the root whose lower pieces tie: the lower-numbered top wins.
TEST(Tulm, PieceTiesGoToTheFirstInTheWalk) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"4 2 1 2 1 3 1 4", {1, 3}},
      {"7 2 1 2 1 3 1 4 4 5 5 6 5 7", {1, 2}},
      {"5 2 1 2 1 3 2 4 3 5", {2, 4}},
  };
  Tree tree;
  common::Team one{1};
  for (const auto& [in, want] : cases) {
    ASSERT_TRUE(Load(in, tree));
    const Alone got = Line<std::uint16_t>(1, common::Avx2(), Split(), true);
    EXPECT_EQ(got.piece, want) << in;
    EXPECT_EQ(Piece(WalkOf(tree, got.answer), got.answer, one), want) << in;
  }
}

// Hundreds of nodes of every shape numbered at random, at the piece sizes
// where the windows of sizes are narrow from below, from above or both:
// the answer is the plain merge's least, the piece has its cut and is the
// same whatever the threads and the knobs, from the layout and from the
// plan's walk, with the choices kept whole or swept again by stretches.
TEST(Tulm, AnswerAloneAndPieceMatchThePlainMergeAtEverySize) {
  std::mt19937 rng(2027);
  Tree tree;
  common::Team one{1};
  Split stretches;
  stretches.choiceBytes = 0;
  for (const char* shape : kShapes) {
    const int nodes = 150 + static_cast<int>(rng() % 250);
    const std::string text = ShapeInput(shape, nodes, 1, true, rng);
    ASSERT_TRUE(Load(text, tree));
    const CutTable want = Plain().Run();
    const int m = nodes;
    for (int p : {1, 2, 7, m / 3, m / 2, m / 2 + 1, m * 9 / 10, m - 2, m - 1, m,
                  1 + static_cast<int>(rng() % m)}) {
      ASSERT_TRUE(Load(WithP(text, p), tree));
      SCOPED_TRACE(std::string(shape) + " " + std::to_string(m) + ", P = " + std::to_string(p));
      const Alone got = Line<std::uint16_t>(1, common::Avx2(), Split(), true);
      ASSERT_EQ(got.answer.cut, LeastOf(want));
      ASSERT_EQ(got.answer.top, TopOf(want, got.answer.cut));
      ASSERT_EQ(static_cast<int>(got.piece.size()), P);
      EXPECT_EQ(CutOf(got.piece, nr), got.answer.cut);
      EXPECT_EQ(Piece(WalkOf(tree, got.answer), got.answer, one), got.piece);
      for (bool w : Builds()) {
        EXPECT_EQ(Line<std::uint32_t>(1, w, stretches, true).piece, got.piece) << "wide " << w;
        for (int threads : {2, 8}) {
          const Alone shared = Line<std::uint16_t>(threads, w, Tiny(), true);
          EXPECT_EQ(shared.answer.top, got.answer.top) << threads << " threads, wide " << w;
          EXPECT_EQ(shared.answer.cut, got.answer.cut) << threads << " threads, wide " << w;
          EXPECT_EQ(shared.piece, got.piece) << threads << " threads, wide " << w;
        }
      }
    }
  }
}

// Pieces of long paths and big sizes, whose choices the walk sweeps again
// stretch by stretch, against the brute cut.
TEST(Tulm, PieceOfManyNodes) {
  std::mt19937 rng(8);
  Tree tree;
  for (const char* shape : {"caterpillar", "random", "path", "deep"}) {
    ASSERT_TRUE(Load(ShapeInput(shape, 30000, 12000, true, rng), tree));
    const Alone got = Line<std::uint16_t>(1, common::Avx2(), Split(), true);
    SCOPED_TRACE(shape);
    ASSERT_EQ(static_cast<int>(got.piece.size()), P);
    EXPECT_EQ(CutOf(got.piece, nr), got.answer.cut);
  }
}

}  // namespace
}  // namespace tulm
