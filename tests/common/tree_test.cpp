// Child lists, the nodes a root reaches and subtree sizes with heavy
// children (tree.h), on small fixtures and against a plain recursion on
// random parent tables with cycles and strays.
// Needs: nothing. Time: O(rounds * n^3) on trees of 30 nodes. Memory: small.
#include "common/tree.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace common {
namespace {

Table Parents(const std::vector<int>& entries) { return Table(entries.begin(), entries.end()); }

std::vector<int> ChildrenOf(const Children& c, int v) {
  std::vector<int> kids;
  for (int i = c.kid[v]; i != 0; i = c.nxt[i]) kids.push_back(i);
  return kids;
}

// Nodes 1..9: 1 over 2, 3 and 6; 3 over 4 and 5; 7 and 8 each other's
// parent (a cycle); 9 under 10, outside 1..9 (a stray).
const std::vector<int> kFixture = {0, 0, 1, 1, 3, 3, 1, 8, 7, 10};

TEST(Tree, ChildListsInIncreasingOrder) {
  const Children c = ChildLists(Parents(kFixture), 9, 2);
  EXPECT_EQ(ChildrenOf(c, 1), (std::vector<int>{2, 3, 6}));
  EXPECT_EQ(ChildrenOf(c, 3), (std::vector<int>{4, 5}));
  EXPECT_EQ(ChildrenOf(c, 7), (std::vector<int>{8}));
  EXPECT_EQ(ChildrenOf(c, 8), (std::vector<int>{7}));
  EXPECT_TRUE(ChildrenOf(c, 2).empty());
}

TEST(Tree, FirstTwoLeavesNodeOneARoot) {
  std::vector<int> entries = kFixture;
  entries[1] = 3;  // node 1 named a child of 3
  EXPECT_TRUE(ChildrenOf(ChildLists(Parents(entries), 9, 2), 3) == (std::vector<int>{4, 5}));
  EXPECT_EQ(ChildrenOf(ChildLists(Parents(entries), 9, 1), 3), (std::vector<int>{1, 4, 5}));
}

TEST(Tree, CyclesAndStraysAreNeverReached) {
  const Children c = ChildLists(Parents(kFixture), 9, 2);
  EXPECT_EQ(Downward(1, c), (std::vector<int>{1, 2, 3, 6, 4, 5}));
  EXPECT_EQ(Downward(9, c), (std::vector<int>{9}));
}

// Subtree sizes and heavy children of the nodes root reaches.
struct SubtreeSizes {
  std::vector<int> size, heavy, leaves;
};
SubtreeSizes SubtreeSizesOf(const Table& parent, int n, int root, bool leafHeavy) {
  const Children c = ChildLists(parent, n, 2);
  SubtreeSizes w{std::vector<int>(n + 1), std::vector<int>(n + 1), std::vector<int>(n + 1)};
  SizesAndHeavy(parent, Downward(root, c), c, leafHeavy, w.size, w.heavy, &w.leaves);
  return w;
}

TEST(Tree, SizesAndHeavyChildren) {
  // 1 over 2, 3, 4 and 5; 2 over 6 and 7; 3 over 8 and 9; 4 over 10; 5 a leaf.
  const Table parent = Parents({0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4});
  const SubtreeSizes w = SubtreeSizesOf(parent, 10, 1, true);
  EXPECT_EQ(w.size, (std::vector<int>{0, 10, 3, 3, 2, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(w.heavy[1], 2);  // 2 and 3 tie: the lower number
  EXPECT_EQ(w.heavy[2], 6);  // leaves tie: the lower number
  EXPECT_EQ(w.heavy[4], 10);
  EXPECT_EQ(w.heavy[5], 0);
  EXPECT_EQ(w.leaves[1], 1);
  EXPECT_EQ(w.leaves[2], 2);
}

TEST(Tree, LeafChildrenHeavyOnlyWhenAsked) {
  // 1 over the leaf 2 and 3; 3 over the leaves 4 and 5; 6 over nothing, apart.
  const Table parent = Parents({0, 0, 1, 1, 3, 3, 0});
  const SubtreeSizes leaves = SubtreeSizesOf(parent, 6, 1, true);
  const SubtreeSizes inner = SubtreeSizesOf(parent, 6, 1, false);
  EXPECT_EQ(leaves.heavy[1], 3);
  EXPECT_EQ(inner.heavy[1], 3);
  EXPECT_EQ(leaves.heavy[3], 4);
  EXPECT_EQ(inner.heavy[3], 0);  // only leaf children
  EXPECT_EQ(inner.size, leaves.size);
  EXPECT_EQ(inner.size[6], 0);  // not reached
}

// The plain recursion: a subtree's size, counted over every node in 1..n
// whose parent entry names it, unless it lies on a cycle.
int PlainSize(const std::vector<int>& parent, int n, int v, int depth) {
  if (depth > n) return 0;
  int size = 1;
  for (int c = 2; c <= n; ++c) {
    if (parent[c] == v) size += PlainSize(parent, n, c, depth + 1);
  }
  return size;
}

TEST(Tree, AgreesWithPlainRecursionOnRandomTables) {
  std::mt19937 rng(2030);
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + static_cast<int>(rng() % 30);
    std::vector<int> entries(n + 1, 0);
    for (int v = 2; v <= n; ++v) {
      // Mostly a lower-numbered parent; now and then any node, 0 or one past n.
      entries[v] = rng() % 6 == 0 ? static_cast<int>(rng() % (n + 2))
                                  : 1 + static_cast<int>(rng() % (v - 1));
    }
    const bool leafHeavy = rng() % 2 == 0;
    const SubtreeSizes w = SubtreeSizesOf(Parents(entries), n, 1, leafHeavy);
    const std::vector<int> reached = Downward(1, ChildLists(Parents(entries), n, 2));
    for (int v : reached) {
      ASSERT_EQ(w.size[v], PlainSize(entries, n, v, 0)) << "round " << round << ", node " << v;
      int best = 0, leaves = 0;
      for (int c = 2; c <= n; ++c) {
        if (entries[c] != v) continue;
        const bool leaf = PlainSize(entries, n, c, 0) == 1;
        leaves += leaf;
        if ((leafHeavy || !leaf) && (best == 0 || w.size[c] > w.size[best])) best = c;
      }
      ASSERT_EQ(w.heavy[v], best) << "round " << round << ", node " << v;
      ASSERT_EQ(w.leaves[v], leaves) << "round " << round << ", node " << v;
    }
  }
}

}  // namespace
}  // namespace common
