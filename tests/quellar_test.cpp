// The labelling passes on known rows, the factor rule, and an exhaustive count
// of labellings on small random parent tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "passes.h"
#include "quellar_reference.h"

namespace {

// Loads a tree into cleared tables: n nodes, largest label k, pairs parent-child.
void Load(int n, int k, const std::vector<std::pair<int, int>>& pairs) {
  Clear();
  N = n;
  K = k;
  for (auto [x, y] : pairs) T[y] = x;
}

std::vector<int> Row(int v) { return std::vector<int>(M[v] + 1, M[v] + K + 1); }

// Root 1 with a child 2 of `leaves` leaf children, and a leaf sibling 3 when wanted.
void FactorTree(int leaves, bool sibling) {
  std::vector<std::pair<int, int>> pairs;
  int hub = sibling ? 3 : 2;
  if (sibling) pairs.push_back({1, 2});
  pairs.push_back({1, hub});
  for (int i = 1; i <= leaves; ++i) pairs.push_back({hub, hub + i});
  Load(hub + leaves, 30, pairs);
}

TEST(Quellar, Leaf) {
  Load(1, 5, {});
  EXPECT_EQ(Solve(), 5);
  EXPECT_EQ(Row(1), (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST(Quellar, ChainRows) {
  Load(3, 3, {{1, 2}, {2, 3}});
  EXPECT_EQ(Solve(), 1);
  EXPECT_EQ((std::vector<int>{nnod[1], nnod[2], nnod[3]}), (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(Row(3), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(Row(2), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Row(1), (std::vector<int>{0, 0, 1}));
}

TEST(Quellar, TwoLeaves) {
  Load(3, 3, {{1, 2}, {1, 3}});
  EXPECT_EQ(Solve(), 5);
  EXPECT_EQ(Row(1), (std::vector<int>{0, 1, 4}));
}

TEST(Quellar, InnerNodeOneBelowKFillsOnlyLastColumn) {
  Load(3, 2, {{1, 2}, {1, 3}});
  EXPECT_EQ(Solve(), 1);
  EXPECT_EQ(Row(1), (std::vector<int>{0, 1}));
}

TEST(Quellar, FactorRulePassesOverZeroChild) {
  FactorTree(41, true);  // sum of t^41 for t = 1..28 is a multiple of 30011
  Solve();
  EXPECT_EQ(M[1][30], 29);
}

TEST(Quellar, FactorRuleNoFactorLeavesZero) {
  FactorTree(41, false);
  Solve();
  EXPECT_EQ(M[1][30], 0);
}

TEST(Quellar, TotalIsReduced) {
  Load(4, 104, {{1, 2}, {1, 3}, {1, 4}});
  EXPECT_EQ(Solve(), 26231);  // the plain sum of the row is 1316704
}

// Reads text and counts in this process, after clearing the tables, as the
// fuzz harness does; -1 for a refusal.
int Count(const std::string& text) {
  Clear();
  std::string copy = text + " ";  // fmemopen wants a non-empty buffer
  std::FILE* f = fmemopen(&copy[0], copy.size(), "r");
  int got = Read(f) == nullptr ? Solve() : -1;
  std::fclose(f);
  return got;
}

TEST(Quellar, ClearedTablesCountLikeAFreshRun) {
  // Answers of fresh runs of the program; each input follows a taller or
  // wider one, whose heights and rows would otherwise linger.
  const std::pair<const char*, int> runs[] = {
      {"5 4 1 2 1 3 3 4 3 5", 17}, {"1 5", 5},  {"3 3 1 2 2 3", 1}, {"4 3 2 1 2 3 2 4", 9},
      {"3 3 1 2 1 3", 5},          {"3 x", -1}, {"1 5", 5},         {"4 104 1 2 1 3 1 4", 26231},
  };
  for (auto [text, want] : runs) EXPECT_EQ(Count(text), want) << text;
}

TEST(Quellar, MatchesExhaustiveCount) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 400; ++round) {
    int n = 1 + rng() % 7;
    int k = static_cast<int>(rng() % 8) - 1;  // -1..6
    std::vector<std::pair<int, int>> pairs;
    for (int i = 1; i < n; ++i) {
      // Mostly real parents, sometimes strays, repeats, node 0 or numbers past n.
      int y = rng() % 5 == 0 ? static_cast<int>(rng() % (n + 3)) : i + 1;
      int x = rng() % 6 == 0 ? static_cast<int>(rng() % (n + 3))
                             : static_cast<int>(1 + rng() % (y > 1 ? y - 1 : 1));
      if (x == y && rng() % 2 == 0) x = 0;
      pairs.push_back({x, y});
    }
    Load(n, k, pairs);
    int got = Solve();
    int S = 0;
    for (int i = 1; i <= n; ++i) {
      if (T[i] == 0) S = i;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(got, BruteCount(T, n, k, S, 0) % MOD);
    for (int r = 1; r <= k; ++r)
      EXPECT_EQ(M[S][r], BruteCount(T, n, k, S, r) % MOD) << "label " << r;
  }
}

}  // namespace
