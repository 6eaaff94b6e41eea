// The merge pass against a brute force over connected node sets on small
// random trees, and against a plain row-copying merge on a few hundred nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "passes.h"

namespace {

using Table = std::vector<std::vector<int>>;  // [v][s], v and s from 1

// Loads input text through the reader; false when the reader refuses it.
bool Load(const std::string& text) {
  Clear();
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::string why;
  bool ok = Read(f, why);
  std::fclose(f);
  return ok;
}

// The fast pass's table, spelt out with the marker in every empty place.
template <class Cell>
Table Fast() {
  std::int64_t cells = Plan();
  a<Cell>.reset(new Cell[cells]);
  DF<Cell>(1);
  Table tab(n + 1, std::vector<int>(n + 1, MARK));
  for (int v = 1; v <= n; ++v) {
    for (int s = 1; s <= nr[v]; ++s) tab[v][s] = a<Cell>[off[v] + s - 1];
  }
  return tab;
}

// Plain merge: full rows of n + 1 entries, children found by scanning every
// node, each merge into a working copy of the row.
struct Plain {
  Table a;
  std::vector<int> nr;

  void DF(int v) {
    ++nr[v];
    a[v][1] = sons[v] + (v != 1 ? 1 : 0);
    for (int i = 1; i <= n; ++i) {
      if (t[i] != v) continue;
      DF(i);
      std::vector<int> w = a[v];
      for (int j = 1; j <= nr[v]; ++j) {
        for (int k = 1; k <= nr[i]; ++k) {
          if (a[v][j] + a[i][k] - 2 < w[j + k]) w[j + k] = a[v][j] + a[i][k] - 2;
        }
      }
      a[v] = w;
      nr[v] += nr[i];
    }
  }

  Table Run() {
    a.assign(n + 1, std::vector<int>(n + 1, MARK));
    nr.assign(n + 1, 0);
    DF(1);
    return a;
  }
};

// Brute force: every set of nodes reached from node 1 in which all nodes but
// one (the topmost) have their parent inside is a connected piece; its cut is
// the edges at its nodes less the two ends of each edge inside it.
Table Brute() {
  std::vector<int> reached{1};
  for (std::size_t at = 0; at < reached.size(); ++at) {
    for (int i = 2; i <= n; ++i) {
      if (t[i] == reached[at]) reached.push_back(i);
    }
  }
  int r = static_cast<int>(reached.size());
  std::vector<int> in(n + 1000, 0);
  Table tab(n + 1, std::vector<int>(n + 1, MARK));
  for (int mask = 1; mask < (1 << r); ++mask) {
    for (int b = 0; b < r; ++b) in[reached[b]] = mask >> b & 1;
    int top = 0, tops = 0, size = 0, ends = 0;
    for (int b = 0; b < r; ++b) {
      int u = reached[b];
      if (!in[u]) continue;
      ++size;
      ends += sons[u] + (u != 1 ? 1 : 0);
      if (u == 1 || !in[t[u]]) {
        top = u;
        ++tops;
      }
    }
    if (tops != 1) continue;
    int cut = ends - 2 * (size - 1);
    if (cut < tab[top][size]) tab[top][size] = cut;
  }
  return tab;
}

// A random input: mostly a tree hanging from node 1, with some pairs naming a
// child twice, a node 0, numbers past n, or a parent below its child.
std::string RandomInput(std::mt19937& rng, int nodes) {
  std::string s = std::to_string(nodes) + " 1\n";
  for (int i = 1; i < nodes; ++i) {
    int y = i + 1;
    int x = 1 + static_cast<int>(rng() % i);
    switch (rng() % 12) {
      case 0: y = static_cast<int>(rng() % (nodes + 1)); break;
      case 1: y = nodes + 1 + static_cast<int>(rng() % 999); break;
      case 2: x = static_cast<int>(rng() % (nodes + 1000)); break;
      case 3: x = 0; break;
      default: break;
    }
    s += std::to_string(x) + " " + std::to_string(y) + "\n";
  }
  return s;
}

TEST(Tulm, SingleNode) {
  ASSERT_TRUE(Load("1 1"));
  EXPECT_EQ(Fast<std::uint16_t>()[1][1], 0);
}

TEST(Tulm, NineNodeRowOne) {
  ASSERT_TRUE(Load("9 6 1 2 1 3 1 6 2 7 3 4 4 5 4 8 4 9"));
  Table tab = Fast<std::uint16_t>();
  EXPECT_EQ(std::vector<int>(tab[1].begin() + 1, tab[1].end()),
            (std::vector<int>{3, 2, 2, 1, 1, 2, 1, 1, 0}));
}

TEST(Tulm, MatchesBruteForce) {
  std::mt19937 rng(1222);
  int checked = 0;
  for (int round = 0; round < 600; ++round) {
    if (!Load(RandomInput(rng, 1 + static_cast<int>(rng() % 12)))) continue;
    ++checked;
    Table want = Brute();
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(Fast<std::uint16_t>(), want);
    ASSERT_EQ(Fast<std::int32_t>(), want);
  }
  EXPECT_GT(checked, 300);
}

TEST(Tulm, MatchesPlainMergeOnHundredsOfNodes) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 12; ++round) {
    int nodes = 200 + static_cast<int>(rng() % 200);
    std::string in;
    do {
      in = RandomInput(rng, nodes);
    } while (!Load(in));  // a few put node 1 on a cycle
    if (round % 3 == 1) {  // long paths with short branches
      in = std::to_string(nodes) + " 1\n";
      for (int i = 2; i <= nodes; ++i) {
        int x = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % (i - 1)) : i - 1;
        in += std::to_string(x) + " " + std::to_string(i) + "\n";
      }
    }
    ASSERT_TRUE(Load(in));
    Table want = Plain().Run();
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(Fast<std::uint16_t>(), want);
    ASSERT_EQ(Fast<std::int32_t>(), want);
  }
}

}  // namespace
