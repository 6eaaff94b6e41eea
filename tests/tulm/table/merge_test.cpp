// The merge's joins (Join, JoinRange, LiftJoin, JoinLeaves, Raise) against
// plain loops over every pair of sizes, on small rows of random cuts, cut at
// caps from the longer row's length up past their sum: each way through the
// loops (a short child row in place, a long one in place or from a copy, the
// lift fused with a short row, leaves by a running least, by steps and by a
// sliding least), both cell widths, the base build and AVX2.
// Needs: the table's library alone; one thread. Time: under a second.
// Memory: rows of a few hundred cells.
#include "tulm/table/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "testkit/tulm_load.h"

namespace tulm {
namespace {

// The join of sub into row, every pair of sizes tried: the first end cells.
std::vector<long long> ScalarJoin(const std::vector<long long>& row,
                                  const std::vector<long long>& sub, int end) {
  std::vector<long long> out(static_cast<std::size_t>(end), std::numeric_limits<long long>::max());
  for (int z = 0; z < end; ++z) {
    if (z < static_cast<int>(row.size())) out[z] = row[z];
  }
  for (std::size_t j = 0; j < row.size(); ++j) {
    for (std::size_t k = 0; k < sub.size(); ++k) {
      const std::size_t z = j + k + 1;  // sizes j + 1 and k + 1 make z + 1
      if (z >= out.size()) continue;
      const long long c = row[j] + sub[k] - 2;
      out[z] = std::min(out[z], c);
    }
  }
  return out;
}

// len cuts from lo to hi, now and then a large one.
std::vector<long long> Cuts(std::mt19937& rng, int len, int lo, int hi) {
  std::vector<long long> v(static_cast<std::size_t>(len));
  for (long long& c : v) c = rng() % 8 == 0 ? 20000 + rng() % 10000 : lo + rng() % (hi - lo + 1);
  return v;
}

template <class Cell>
std::vector<Cell> AsCells(const std::vector<long long>& v, std::size_t room) {
  std::vector<Cell> cells(std::max(room, v.size()), static_cast<Cell>(0x5a5a));
  for (std::size_t i = 0; i < v.size(); ++i) cells[i] = static_cast<Cell>(v[i]);
  return cells;
}

template <class Cell>
std::vector<long long> FirstCells(const Cell* row, int len) {
  return std::vector<long long>(row, row + len);
}

// Rows of m and s cells, at every cap from m to past m + s.
struct Sizes {
  int m, s;
};
const Sizes kSizes[] = {{1, 1},     {2, 1},     {3, 2},     {9, 3},    {12, 8},   {40, 5},
                        {33, 7},    {5, 5},     {4, 9},     {1, 20},   {7, 40},   {17, 9},
                        {40, 12},   {64, 30},   {30, 64},   {90, 2},   {18, 17},  {8, 9},
                        {16, 16},   {16, 17},   {100, 20},  {20, 100}, {47, 300}, {301, 47},
                        {1024, 16}, {16, 1024}, {1025, 16}, {200, 200}};

// Caps from lo up past m + s: every one near the ends, a few between.
std::vector<int> Caps(int lo, int m, int s) {
  std::vector<int> caps;
  for (int cap = lo; cap <= m + s + 1; ++cap) {
    if (cap < lo + 18 || cap > m + s - 18 || (cap - lo) % 37 == 0) caps.push_back(cap);
  }
  return caps;
}

template <class Cell>
void JoinsAsThePlainLoop(bool wide) {
  std::mt19937 rng(5);
  for (const Sizes& z : kSizes) {
    for (int cap : Caps(z.m, z.m, z.s)) {
      // Small cuts, and every other time large ones, whose sums are larger
      // than any one of them.
      const int lo = cap % 2 == 0 ? 1 : 5000;
      const std::vector<long long> row = Cuts(rng, z.m, lo, lo + 60),
                                   sub = Cuts(rng, z.s, lo, lo + 60);
      std::vector<Cell> cells = AsCells<Cell>(row, static_cast<std::size_t>(cap) + 1);
      const std::vector<Cell> subCells = AsCells<Cell>(sub, sub.size());
      std::vector<Cell> spare(static_cast<std::size_t>(z.m) + 1);
      std::vector<Cell> ranged = cells;  // the same join made in three ranges
      Join(cells.data(), z.m, subCells.data(), z.s, cap, spare.data(), wide);
      const int end = std::min(z.m + z.s, cap);
      const std::vector<long long> want = ScalarJoin(row, sub, end);
      ASSERT_EQ(FirstCells(cells.data(), end), want)
          << "m " << z.m << ", s " << z.s << ", cap " << cap;
      const std::vector<Cell> old(ranged.begin(), ranged.begin() + z.m);
      const int x = static_cast<int>(rng() % (end + 1)), y = static_cast<int>(rng() % (end + 1));
      for (const auto& r : {std::pair<int, int>{0, std::min(x, y)},
                            std::pair<int, int>{std::min(x, y), std::max(x, y)},
                            std::pair<int, int>{std::max(x, y), end}}) {
        JoinRange(ranged.data(), old.data(), z.m, subCells.data(), z.s, r.first, r.second, wide);
      }
      ASSERT_EQ(FirstCells(ranged.data(), end), want)
          << "ranges, m " << z.m << ", s " << z.s << ", cap " << cap;
    }
  }
}

template <class Cell>
void LiftJoinsAsThePlainLoop(bool wide) {
  std::mt19937 rng(6);
  for (const Sizes& z : kSizes) {
    if (z.s > kShort || z.s >= z.m) continue;  // what LiftJoin takes
    for (int lift : {-1, 0, 1, 4}) {
      for (int cap = z.m + 1; cap <= z.m + z.s + 2; ++cap) {
        // The heavy child's cuts behind row[0], u's single cut in front; u
        // has a light child, so each of its cuts counts that edge (1 or
        // more, the lift added).
        const std::vector<long long> heavy = Cuts(rng, z.m, 2, 60), sub = Cuts(rng, z.s, 1, 60);
        const long long single = 1 + rng() % 30;
        std::vector<long long> own{single};
        for (long long c : heavy) own.push_back(c + lift);
        std::vector<long long> behind{0};
        behind.insert(behind.end(), heavy.begin(), heavy.end());
        std::vector<Cell> cells = AsCells<Cell>(behind, static_cast<std::size_t>(cap) + 1);
        const std::vector<Cell> subCells = AsCells<Cell>(sub, sub.size());
        LiftJoin(cells.data(), z.m, static_cast<Cell>(lift), static_cast<Cell>(single),
                 subCells.data(), z.s, cap, wide);
        const int end = std::min(z.m + 1 + z.s, cap);
        ASSERT_EQ(FirstCells(cells.data(), end), ScalarJoin(own, sub, end))
            << "m " << z.m << ", s " << z.s << ", lift " << lift << ", cap " << cap;
      }
    }
  }
}

template <class Cell>
void LeavesJoinAsThePlainLoop() {
  std::mt19937 rng(7);
  for (const Sizes& z : kSizes) {
    const int k = z.s;  // leaves of single cut 1: each a row of the one cut 1
    for (int cap : Caps(z.m, z.m, k)) {
      // Every cut of the row counts the leaves' edges, so taking them leaves
      // it at 0 or more.
      const std::vector<long long> row = Cuts(rng, z.m, k, k + 60);
      std::vector<Cell> cells = AsCells<Cell>(row, static_cast<std::size_t>(cap) + 1);
      JoinLeaves(cells.data(), z.m, k, cap);
      const int end = std::min(z.m + k, cap);
      std::vector<long long> want = row;
      for (int leaf = 0; leaf < k; ++leaf) {
        want = ScalarJoin(want, {1}, std::min(static_cast<int>(want.size()) + 1, end));
      }
      want.resize(static_cast<std::size_t>(end));
      ASSERT_EQ(FirstCells(cells.data(), end), want)
          << "m " << z.m << ", k " << k << ", cap " << cap;
    }
  }
}

template <class Cell>
void RaisesAsThePlainLoop(bool wide) {
  std::mt19937 rng(8);
  for (int m : {1, 7, 15, 16, 17, 40, 100}) {
    for (int lift : {-1, 1, 5}) {
      const std::vector<long long> row = Cuts(rng, m + 1, 1, 60);
      std::vector<Cell> cells = AsCells<Cell>(row, row.size() + 1);
      Raise(cells.data(), m, static_cast<Cell>(lift), wide);
      std::vector<long long> want = row;
      for (int j = 1; j <= m; ++j) want[static_cast<std::size_t>(j)] += lift;
      ASSERT_EQ(FirstCells(cells.data(), m + 1), want) << "m " << m << ", lift " << lift;
      EXPECT_EQ(cells[static_cast<std::size_t>(m) + 1], static_cast<Cell>(0x5a5a));
    }
  }
}

TEST(Merge, JoinMatchesThePlainLoop) {
  for (bool wide : Builds()) {
    SCOPED_TRACE(wide ? "AVX2" : "base");
    JoinsAsThePlainLoop<std::uint16_t>(wide);
    JoinsAsThePlainLoop<std::uint32_t>(wide);
  }
}

TEST(Merge, LiftJoinMatchesThePlainLoop) {
  for (bool wide : Builds()) {
    SCOPED_TRACE(wide ? "AVX2" : "base");
    LiftJoinsAsThePlainLoop<std::uint16_t>(wide);
    LiftJoinsAsThePlainLoop<std::uint32_t>(wide);
  }
}

TEST(Merge, JoinLeavesMatchesThePlainLoop) {
  LeavesJoinAsThePlainLoop<std::uint16_t>();
  LeavesJoinAsThePlainLoop<std::uint32_t>();
}

TEST(Merge, RaiseAddsTheLiftAndNothingPast) {
  for (bool wide : Builds()) {
    SCOPED_TRACE(wide ? "AVX2" : "base");
    RaisesAsThePlainLoop<std::uint16_t>(wide);
    RaisesAsThePlainLoop<std::uint32_t>(wide);
  }
}

}  // namespace
}  // namespace tulm
