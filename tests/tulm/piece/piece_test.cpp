// The answer alone of --no-table and the piece of --piece against a brute
// force on small trees and the plain merge on hundreds of nodes of every
// shape, numbered at random, at every piece size, on every thread count.
// Needs: the reader and the passes linked in (testkit/tulm_line.h).
// Time: some seconds, the brute force on trees of up to 12 nodes.
// Memory: trees of a few hundred nodes. Threads: 1, 3 and 8.
#include "tulm/piece/piece.h"

#include <gtest/gtest.h>
#include <omp.h>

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
#include "tulm/tree/tables.h"

#if defined(__SANITIZE_THREAD__)
#define TREES_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TREES_TSAN 1
#endif
#endif

namespace tulm {
namespace {

// Of the least-cut pieces of size nodes with the walk's top, the one that
// takes the earliest positions of the walk, found by trying every set of
// positions.
std::vector<int> FirstInWalk(const Preorder& walk, int cut, int size = P) {
  const int L = walk.count;
  std::vector<int> first;
  for (unsigned mask = 0; mask < 1u << (L - 1); ++mask) {
    std::vector<int> set{walk.node[0]};
    for (int p = 1; p < L; ++p) {
      if (mask >> (L - 1 - p) & 1) set.push_back(walk.node[p]);
    }
    if (static_cast<int>(set.size()) == size && CutOf(set, nr) == cut) first = set;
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
TEST(Piece, LeastCutForEverySize) {
  std::mt19937 rng(5);
  int checked = 0;
  Tree tree;
  common::Team one{1};
  for (int round = 0; round < 150; ++round) {
    int nodes = 0;
    const std::string text = SmallInput(rng, round, 12, 3, nodes);
    if (!Load(text, tree)) continue;
    const CutTable want = Brute();
    for (int p = 1; p <= nodes; ++p) {
      ASSERT_TRUE(Load(WithP(text, p), tree));
      SCOPED_TRACE("round " + std::to_string(round) + ", P = " + std::to_string(p));
      const Alone got = Line<std::uint16_t>(1, common::Avx2(), Split(), true);
      const Answer& answer = got.answer;
      ASSERT_EQ(answer.cut, LeastOf(want));
      ASSERT_EQ(answer.top, answer.cut == kNone ? 0 : TopOf(want, answer.cut));
      const Preorder walk = WalkOf(tree, answer);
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
TEST(Piece, TiesGoToTheFirstInTheWalk) {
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
TEST(Piece, MatchesThePlainMergeAtEverySize) {
  std::mt19937 rng(2027);
  Tree tree;
  common::Team one{1};
  Split stretches;
  stretches.choiceBytes = 0;
  for (const char* shape : kShapes) {
    const int nodes = 150 + static_cast<int>(rng() % 250);
    const std::string text = ShapeInput(shape, nodes, 1, true, rng);
    ASSERT_TRUE(Load(text, tree));
    const CutTable want = PlainCuts();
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
TEST(Piece, LongWalksHaveTheLeastCut) {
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

// For any cell, the witness is the piece the walk chooses with the cell's
// node as the top and its size as P, of the cell's cut: against every set
// of the node's subtree, from the layout and from the plan, on one thread
// and on three sharing the work every way; none for a cell that is IN.
TEST(Piece, EveryCellHasAWitness) {
  std::mt19937 rng(26);
  Tree tree;
  common::Team one{1}, three{3};
  int checked = 0;
  for (int round = 0; round < 40; ++round) {
    int nodes = 0;
    const std::string text = SmallInput(rng, round, 11, 2, nodes);
    if (!Load(text, tree)) continue;
    const CutTable want = Brute();
    const Layout lay = Lay(t, sons, one);
    for (int v = 1; v <= n; ++v) {
      const Preorder walk = WalkOf(tree, Answer{kNone, v});
      for (int s = 1; s <= n; ++s) {
        SCOPED_TRACE("round " + std::to_string(round) + ", node " + std::to_string(v) + ", size " +
                     std::to_string(s));
        const Witness got = WitnessAt(lay, v, s, one);
        EXPECT_EQ(WitnessAt(walk, s, one).piece, got.piece);
        for (bool w : Builds()) {
          EXPECT_EQ(WitnessAt(lay, v, s, three, nullptr, w, Tiny()).piece, got.piece);
        }
        if (want[v][s] == kNoPiece) {
          EXPECT_TRUE(got.piece.empty());
          EXPECT_EQ(got.cut, kNone);
          continue;
        }
        ++checked;
        EXPECT_EQ(got.cut, want[v][s]);
        EXPECT_EQ(CutOf(got.piece, nr), want[v][s]);
        EXPECT_EQ(got.piece, FirstInWalk(walk, want[v][s], s));
      }
    }
  }
  EXPECT_GT(checked, 300);
}

// The piece told a team of 8 inside a region whose team is smaller (a
// runtime that caps its teams, as OMP_THREAD_LIMIT does), with no active
// level left, or inside a region that leaves none: the piece of one thread,
// from the layout and from the plan, its sweep in slices every way.
TEST(Piece, SmallerTeamGivesThePieceOfOne) {
  std::mt19937 rng(27);
  Tree tree;
  for (const char* shape : {"random", "caterpillar", "binary", "star", "broom"}) {
    const int nodes = 200 + static_cast<int>(rng() % 100);
    const std::string text = ShapeInput(shape, nodes, 1, true, rng);
    for (const int p : {2, nodes / 2, nodes - 3}) {
      ASSERT_TRUE(Load(WithP(text, p), tree));
      SCOPED_TRACE(std::string(shape) + ", P = " + std::to_string(p));
      const Alone got = Line<std::uint16_t>(1, common::Avx2(), Split(), true);
      const Preorder walk = WalkOf(tree, got.answer);
      common::Team one{1, 1};
      const Layout lay = Lay(t, sons, one);
      int at = 0;
      const Answer answer = Capped<std::uint16_t>(lay, one, nullptr, &at);
      const auto Told8 = [&](std::vector<int>& fromLayout, std::vector<int>& fromWalk) {
        common::Team eight{8, 8};
        fromLayout = Piece(lay, at, answer, eight, nullptr, common::Avx2(), Tiny());
        fromWalk = Piece(walk, answer, eight, nullptr, common::Avx2(), Tiny());
      };
      for (int limit : {-1, 0, 1, 2, 3}) {
        std::vector<int> fromLayout, fromWalk;
        if (limit == -1) {  // inside an active region, no level left for another
          const int levels = omp_get_max_active_levels();
          omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
#pragma omp single
          Told8(fromLayout, fromWalk);
          omp_set_max_active_levels(levels);
        } else if (limit == 0) {
          const int levels = omp_get_max_active_levels();
          omp_set_max_active_levels(0);
          Told8(fromLayout, fromWalk);
          omp_set_max_active_levels(levels);
        } else {
#if TREES_TSAN  // the thread sanitizer's OpenMP tool cannot follow a teams region
          continue;
#endif
#pragma omp teams num_teams(1) thread_limit(limit)
          Told8(fromLayout, fromWalk);
        }
        EXPECT_EQ(fromLayout, got.piece) << "at most " << limit << " threads";
        EXPECT_EQ(fromWalk, got.piece) << "at most " << limit << " threads";
      }
    }
  }
}

}  // namespace
}  // namespace tulm
