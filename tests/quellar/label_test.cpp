// The labelling passes on known rows, the factor rule, an exhaustive count of
// labellings on small random parent tables, the row-by-row passes on
// hundreds of nodes with many labels, in both instruction sets, block sizes
// and thread counts, and the same counts on every shape whatever the threads.
// Needs: the reader. Time: a few seconds. Memory: rows of up to a few
// thousand labels. Threads: up to four.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "quellar/read.h"
#include "quellar/solve.h"
#include "testkit/quellar_reference.h"
#include "testkit/shapes.h"
#include "testkit/text_file.h"

namespace quellar {
namespace {

using Pairs = std::vector<std::pair<int, int>>;

// Reads text into cleared tables, as a run would; false for a refusal.
bool Load(const std::string& text) {
  Clear();
  const int fd = TextFile(text);
  common::Team one{1};
  const bool ok = Read(fd, one).empty();
  close(fd);
  return ok;
}

// Loads a tree of n nodes with largest label k and pairs parent-child.
void Load(int n, int k, const Pairs& pairs) {
  std::string text = std::to_string(n) + " " + std::to_string(k);
  for (auto [x, y] : pairs) text += " " + std::to_string(x) + " " + std::to_string(y);
  ASSERT_TRUE(Load(text)) << text;
}

// The count of the loaded tree on split.threads threads (the calling one by
// default).
int Total(const Split& split = Split{128, common::Avx2(), 1}) {
  common::Team team{split.threads};
  return Solve(team, nullptr, split);
}

// Entries 1..k of v's row, each the difference of v's count up to k and up to
// k - 1.
std::vector<int> Row(int n, int k, const Pairs& pairs, int v) {
  std::vector<int> row;
  int below = 0;
  for (int j = 1; j <= k; ++j) {
    Load(n, j, pairs);
    Total();
    row.push_back((F[v] - below + MOD) % MOD);
    below = F[v];
  }
  return row;
}

// Root 1 with a child 2 of `leaves` leaf children, and a leaf sibling 3 when wanted.
Pairs FactorTree(int leaves, bool sibling) {
  Pairs pairs;
  int hub = sibling ? 3 : 2;
  if (sibling) pairs.push_back({1, 2});
  pairs.push_back({1, hub});
  for (int i = 1; i <= leaves; ++i) pairs.push_back({hub, hub + i});
  return pairs;
}

// Small trees whose rows and totals the rules give by hand: rows compared
// in full, or their last entries where a row is long; heights where given.
struct Known {
  const char* what;
  int n, k;
  Pairs pairs;
  std::vector<std::pair<int, std::vector<int>>> rows;  // node, its row's last entries
  std::vector<int> heights;                            // nnod[1..n]; empty: not compared
  int total;                                           // -1: not compared
};

TEST(Label, KnownRowsOfSmallTrees) {
  const Pairs chain = {{1, 2}, {2, 3}}, cherry = {{1, 2}, {1, 3}};
  const Known cases[] = {
      {"a leaf takes every label", 1, 5, {}, {{1, {1, 1, 1, 1, 1}}}, {0}, 5},
      {"each node of a chain above the one below", 3, 3, chain,
       {{3, {1, 1, 1}}, {2, {0, 1, 2}}, {1, {0, 0, 1}}}, {2, 1, 0}, 1},
      {"a root over two leaves", 3, 3, cherry, {{1, {0, 1, 4}}}, {}, 5},
      {"an inner node one below K fills only the last column", 3, 2, cherry, {{1, {0, 1}}}, {},
       -1},
      // The sum of t^41 for t = 1..28 is a multiple of 30011: node 3 gives
      // label 30 no factor, and leaf 2 alone gives 29.
      {"the factor rule passes over a child whose sum is 0", 44, 30, FactorTree(41, true),
       {{1, {29}}}, {}, -1},
      {"no factor at all leaves the entry 0", 43, 30, FactorTree(41, false), {{1, {0}}}, {}, -1},
      // The plain sum of the root's row is 1316704.
      {"the total is reduced modulo 30011", 4, 104, {{1, 2}, {1, 3}, {1, 4}}, {}, {}, 26231},
  };
  for (const Known& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [v, last] : c.rows) {
      const std::vector<int> row = Row(c.n, c.k, c.pairs, v);
      ASSERT_GE(row.size(), last.size());
      EXPECT_EQ(std::vector<int>(row.end() - static_cast<std::ptrdiff_t>(last.size()), row.end()),
                last)
          << "row of node " << v;
    }
    Load(c.n, c.k, c.pairs);
    const int total = Total();
    if (c.total >= 0) {
      EXPECT_EQ(total, c.total);
    }
    if (!c.heights.empty()) {
      EXPECT_EQ(std::vector<int>(nnod.begin() + 1, nnod.begin() + 1 + c.n), c.heights);
    }
  }
}

// The sum over labels 1..k of t^2 for t = 0..k-1 (a root over two leaves),
// modulo MOD: (k-1)k(2k-1)/6. Labels past 30011 wrap round the modulus, where
// a leaf's running sum is 0 and gives no factor: the product is then that of
// the other leaf, also 0, so the entry stays 0 as t^2 would.
TEST(Label, LabelsPastTheModulus) {
  for (int k : {30011, 30012, 30013, 65000}) {
    Load(3, k, {{1, 2}, {1, 3}});
    long long m = k;
    EXPECT_EQ(Total(), (m - 1) * m * (2 * m - 1) / 6 % MOD) << k;
  }
}

// Reads text and counts in this process, after clearing the tables, as the
// fuzz harness does; -1 for a refusal.
int TotalOf(const std::string& text) { return Load(text) ? Total() : -1; }

TEST(Label, ClearedTablesCountAfresh) {
  // Answers of fresh runs of the program; each input follows a taller or
  // wider one, whose heights and rows would otherwise linger.
  const std::pair<const char*, int> runs[] = {
      {"5 4 1 2 1 3 3 4 3 5", 17}, {"1 5", 5},  {"3 3 1 2 2 3", 1}, {"4 3 2 1 2 3 2 4", 9},
      {"3 3 1 2 1 3", 5},          {"3 x", -1}, {"1 5", 5},         {"4 104 1 2 1 3 1 4", 26231},
  };
  for (auto [text, want] : runs) EXPECT_EQ(TotalOf(text), want) << text;
}

// A random parent table of n nodes: mostly real parents, sometimes strays,
// repeats, node 0, numbers past n (up to top) or cycles.
Pairs RandomPairs(std::mt19937& rng, int n, int top) {
  Pairs pairs;
  for (int i = 1; i < n; ++i) {
    int y = rng() % 5 == 0 ? static_cast<int>(rng() % (top + 1)) : i + 1;
    int x = rng() % 6 == 0 ? static_cast<int>(rng() % (top + 1))
                           : static_cast<int>(1 + rng() % (y > 1 ? y - 1 : 1));
    if (x == y && rng() % 2 == 0) x = 0;
    pairs.push_back({x, y});
  }
  return pairs;
}

TEST(Label, MatchesExhaustiveCount) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 400; ++round) {
    int n = 1 + rng() % 7;
    int k = static_cast<int>(rng() % 8) - 1;  // -1..6
    Pairs pairs = RandomPairs(rng, n, rng() % 2 == 0 ? n + 2 : LOW);
    Load(n, k, pairs);
    int got = Total();
    int root = 0;
    for (int i = 1; i <= n; ++i) {
      if (T[i] == 0) root = i;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(got, BruteCount(std::vector<int>(T.begin(), T.end()), n, k, root, 0) % MOD);
  }
}

// Trees of a few hundred nodes, random or made of long chains with leaves and
// bushes, with K past a block, against the row-by-row passes: the count of
// every node that the root reaches, in both instruction sets, with blocks
// of 16, 48 and 2048 labels, on one thread and on three and eight.
TEST(Label, MatchesLiteralPasses) {
  std::mt19937 rng(104);
  for (int round = 0; round < 12; ++round) {
    int n = 150 + static_cast<int>(rng() % 250);
    int k = 100 + static_cast<int>(rng() % 300);
    Pairs pairs = RandomPairs(rng, n, n);
    if (round % 3 == 1) {  // long chains, leaves and bushes
      pairs.clear();
      for (int i = 2; i <= n; ++i) {
        int x = rng() % 3 == 0 ? i - 1 - static_cast<int>(rng() % (i - 1)) : i - 1;
        pairs.push_back({x, i});
      }
    }
    Load(n, k, pairs);
    const Literal want = LiteralPasses(n, k, std::vector<int>(T.begin(), T.end()));
    const int root = LiteralRoot(want);
    for (int s : {1, 3, 128}) {
      for (bool w : {false, true}) {
        for (int t : {1, 3, 8}) {
          if (w && !common::Avx2()) continue;
          Load(n, k, pairs);
          SCOPED_TRACE("round " + std::to_string(round) + " span " + std::to_string(s) +
                       (w ? " wide " : " base ") + std::to_string(t) + " threads");
          ASSERT_EQ(Total(Split{s, w, t}), LiteralSum(want, root));
          for (int v = 1; v <= n; ++v) ASSERT_EQ(F[v], LiteralSum(want, v)) << "node " << v;
        }
      }
    }
  }
}

// Small trees of every shape numbered at random, with labels up to a few
// blocks, around the modulus and past it, and trees where the factor rule
// fires: on 2 and 8 threads every node's count is the one thread's, with
// blocks of 16 labels (many handoffs) and of 2048.
TEST(Label, ThreadsCountAlike) {
  std::mt19937 rng(30011);
  std::vector<std::pair<std::string, int>> trees;  // the input text, and K
  for (const char* shape : kShapes) {
    for (int k : {1 + static_cast<int>(rng() % 300), 30010 + static_cast<int>(rng() % 3)}) {
      const int n = 2 + static_cast<int>(rng() % 150);
      trees.push_back({ShapeInput(shape, n, k, true, rng), k});
    }
  }
  for (int leaves : {40, 41, 42, 60}) {
    for (bool sibling : {false, true}) {
      for (int k : {29, 30, 31, 104, 30011, 30012}) {
        std::string text = std::to_string(leaves + (sibling ? 3 : 2)) + " " + std::to_string(k);
        for (auto [x, y] : FactorTree(leaves, sibling)) {
          text += " " + std::to_string(x) + " " + std::to_string(y);
        }
        trees.push_back({text, k});
      }
    }
  }
  for (const auto& [text, k] : trees) {
    for (int s : {1, 128}) {
      ASSERT_TRUE(Load(text));
      const int want = Total(Split{s, common::Avx2(), 1});
      const std::vector<int> each = F;
      for (int t : {2, 8}) {
        ASSERT_TRUE(Load(text));
        SCOPED_TRACE(text.substr(0, 40) + "... span " + std::to_string(s) + ", " +
                     std::to_string(t) + " threads");
        ASSERT_EQ(Total(Split{s, common::Avx2(), t}), want);
        ASSERT_EQ(F, each);
      }
    }
  }
}

}  // namespace
}  // namespace quellar
