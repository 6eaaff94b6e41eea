// The plan of the tree under node 1 on small fixtures: heavy children (the
// largest subtree, the lowest number among equals, leaves counted), heads of
// heavy paths, depths, units (a node whose step leaves its heavy child's row
// whole joins its heavy child's unit) and the nodes node 1 does not reach;
// and the answer's tie rule.
// Needs: the reader (testkit/tulm_load.h). Time: a few nodes'. Memory: a
// few nodes'.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/tulm_load.h"
#include "tulm/tree/tables.h"

namespace tulm {
namespace {

struct Planned {
  const char* what;
  const char* input;
  std::vector<int> heavy, head, dep, unit, size;  // nodes 1..n; a node not reached: size 0
};

TEST(Plan, HeavyPathsUnitsAndDepthsOfSmallTrees) {
  const Planned cases[] = {
      // Node 1 has one edge, each node below it two: every step below node 1
      // is free, so nodes 2..4 are one unit.
      {"a path", "4 2 1 2 2 3 3 4", {2, 3, 4, 0}, {1, 1, 1, 1}, {0, 1, 2, 3}, {1, 2, 2, 2},
       {4, 3, 2, 1}},
      // Leaves tie: the lowest number is heavy.
      {"a star", "4 2 1 3 1 2 1 4", {2, 0, 0, 0}, {1, 1, 3, 4}, {0, 1, 1, 1}, {1, 2, 3, 4},
       {4, 1, 1, 1}},
      // Node 3's subtree is the larger: it is heavy though 2 comes first.
      // Node 3 has two edges below it and one above: its step lifts its
      // heavy child's row, and node 4 tops a unit of its own.
      {"the larger subtree", "5 2 1 2 1 3 3 4 3 5", {3, 0, 4, 0, 0}, {1, 2, 1, 1, 5},
       {0, 1, 1, 2, 2}, {1, 2, 3, 4, 5}, {5, 1, 3, 1, 1}},
      // A pair naming a child past n raises node 2's cut: its step is no
      // longer free, so node 3 tops a unit of its own; node 4, named by no
      // pair, is not reached.
      {"a stray child", "4 2 1 2 2 3 2 9", {2, 3, 0, 0}, {1, 1, 1, 0}, {0, 1, 2, 0},
       {1, 2, 3, 0}, {3, 2, 1, 0}},
      // Nodes 3 and 4 name each other: node 1 reaches neither.
      {"a cycle away from node 1", "4 2 1 2 4 3 3 4", {2, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0},
       {1, 2, 0, 0}, {2, 1, 0, 0}},
  };
  for (const Planned& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    ASSERT_TRUE(Load(c.input, tree));
    std::vector<int> heavy, head, dep, unit, size;
    for (int v = 1; v <= n; ++v) {
      heavy.push_back(tree.heavy[v]);
      head.push_back(tree.head[v]);
      dep.push_back(tree.dep[v]);
      unit.push_back(tree.unit[v]);
      size.push_back(nr[v]);
    }
    EXPECT_EQ(heavy, c.heavy);
    EXPECT_EQ(size, c.size);
    // Heads, depths and units mean something for the nodes node 1 reaches.
    for (int v = 1; v <= n; ++v) {
      if (nr[v] == 0) continue;
      EXPECT_EQ(head[v - 1], c.head[v - 1]) << "head of node " << v;
      EXPECT_EQ(dep[v - 1], c.dep[v - 1]) << "depth of node " << v;
      EXPECT_EQ(unit[v - 1], c.unit[v - 1]) << "unit of node " << v;
    }
    EXPECT_EQ(static_cast<int>(tree.order.size()), nr[1]);
  }
}

TEST(Plan, AnswerTakesTheLeastCutThenTheLowestTop) {
  Answer ans;
  EXPECT_TRUE(Offer(ans, kNone, 7));  // the first offer stands, the marker too
  EXPECT_TRUE(Offer(ans, 3, 9));
  EXPECT_FALSE(Offer(ans, 3, 12));
  EXPECT_TRUE(Offer(ans, 3, 4));
  EXPECT_FALSE(Offer(ans, 5, 1));
  EXPECT_TRUE(Offer(ans, 2, 20));
  EXPECT_EQ(ans.cut, 2);
  EXPECT_EQ(ans.top, 20);
}

}  // namespace
}  // namespace tulm
