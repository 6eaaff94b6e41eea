// The layout against a plain recursive layout on small trees of every
// shape, numbered at random, and on random inputs with strays (nodes node 1
// does not reach, children named twice): the node at each position, its
// subtree's size and its single cut, the largest single cut and their sum,
// laid out on one thread and on teams that take every pass apart.
// Needs: the reader and the layout linked in. Time: well under a second.
// Memory: trees of at most 2500 nodes. Threads: teams of 1 to 8.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "testkit/shapes.h"
#include "testkit/tulm_load.h"
#include "tulm/line/layout.h"
#include "tulm/tree/tables.h"

namespace tulm {
namespace {

// The layout spelt out: children found by scanning every node, subtree
// sizes by recursion, each node followed by its heavy child's subtree, then
// its light children's in increasing order.
struct PlainLayout {
  std::vector<std::vector<int>> kids;
  std::vector<int> size, at;
};

// The size of v's subtree, and of every subtree in it, into plain.size.
int SizeBelow(PlainLayout& plain, int v) {
  plain.size[v] = 1;
  for (int c : plain.kids[v]) plain.size[v] += SizeBelow(plain, c);
  return plain.size[v];
}

// v, then its heavy child's subtree, then its light children's, onto plain.at.
void PlaceBelow(PlainLayout& plain, int v) {
  plain.at.push_back(v);
  int heavy = 0;
  for (int c : plain.kids[v]) {
    if (heavy == 0 || plain.size[c] > plain.size[heavy]) heavy = c;
  }
  if (heavy != 0) PlaceBelow(plain, heavy);
  for (int c : plain.kids[v]) {
    if (c != heavy) PlaceBelow(plain, c);
  }
}

// The plain layout of the tree the reader's tables hold.
PlainLayout PlainLayoutOf() {
  PlainLayout plain;
  plain.kids.assign(n + 1, {});
  for (int i = 2; i <= n; ++i) {
    if (t[i] >= 1 && t[i] <= n) plain.kids[t[i]].push_back(i);
  }
  plain.size.assign(n + 1, 0);
  SizeBelow(plain, 1);
  plain.at.assign(1, 0);
  PlaceBelow(plain, 1);
  return plain;
}

void ExpectLayout(const Layout& lay, const std::string& what) {
  const PlainLayout want = PlainLayoutOf();
  const int reached = static_cast<int>(want.at.size()) - 1;
  ASSERT_EQ(lay.reached, reached) << what;
  EXPECT_EQ(lay.light, static_cast<int>(std::log2(reached + 1.0)) + 1) << what;
  long long most = 0, all = 0;
  for (int p = 1; p <= reached; ++p) {
    const int v = want.at[static_cast<std::size_t>(p)];
    ASSERT_EQ(lay.at[static_cast<std::size_t>(p)], v) << what << ", position " << p;
    ASSERT_EQ(lay.size[static_cast<std::size_t>(p)], want.size[v]) << what << ", node " << v;
    ASSERT_EQ(lay.single[static_cast<std::size_t>(p)], Single(v)) << what << ", node " << v;
    most = std::max<long long>(most, Single(v));
    all += Single(v);
  }
  EXPECT_EQ(lay.mostSingle, most) << what;
  EXPECT_EQ(lay.allSingle, all) << what;
}

// Every shape, numbered at random, from one node to a few thousand, on one
// thread and on teams of 2, 3 and 8 from the first node on.
TEST(Layout, MatchesAPlainLayoutOnEveryShape) {
  std::mt19937 rng(3);
  Tree tree;
  for (const char* shape : kShapes) {
    for (const int nodes : {1, 2, 3, 9, 100, 2500}) {
      ASSERT_TRUE(Load(ShapeInput(shape, nodes, 1, true, rng), tree));
      for (const int threads : {1, 2, 3, 8}) {
        common::Team team{threads};
        ExpectLayout(Lay(t, sons, team, threads > 1 ? 1 : kLayAlone),
                     std::string(shape) + " of " + std::to_string(nodes) + " nodes on " +
                         std::to_string(threads) + " threads");
      }
    }
  }
}

// Inputs with strays: parents outside the tree, children named twice, nodes
// under another parentless node; and stars, whose one large bucket of
// child lists every thread sorts.
TEST(Layout, MatchesAPlainLayoutWithStrays) {
  std::mt19937 rng(4);
  Tree tree;
  for (int round = 0; round < 40; ++round) {
    const int nodes = round < 30 ? 1 + static_cast<int>(rng() % 300) : 40000;
    const std::string text =
        round < 30 ? RandomInput(rng, nodes) : ShapeInput(round % 2 ? "star" : "random", nodes, 1);
    if (!Load(text, tree)) continue;
    for (const int threads : {1, 4}) {
      common::Team team{threads};
      ExpectLayout(Lay(t, sons, team, threads > 1 ? 1 : kLayAlone),
                   "round " + std::to_string(round) + " on " + std::to_string(threads));
    }
  }
}

}  // namespace
}  // namespace tulm
