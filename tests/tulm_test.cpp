// The merge pass against a brute force over connected node sets on small
// random trees, and against a plain row-copying merge on a few hundred nodes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver.h"
#include "passes.h"
#include "tulm_reference.h"

namespace {

// Loads input text through the reader; false when the reader refuses it.
bool Load(const std::string& text) {
  Clear();
  std::string copy = text + " ";  // fmemopen wants a non-empty buffer
  std::FILE* f = fmemopen(&copy[0], copy.size(), "r");
  std::string why;
  bool ok = Read(f, why);
  std::fclose(f);
  return ok;
}

// A random input: mostly a tree hanging from node 1, with some pairs naming a
// child twice, a node 0, numbers past n, or a parent below its child.
std::string RandomInput(std::mt19937& rng, int nodes) {
  std::string s = std::to_string(nodes) + " 1\n";
  for (int i = 1; i < nodes; ++i) {
    int y = i + 1;
    int x = 1 + static_cast<int>(rng() % i);
    switch (rng() % 12) {
      case 0:
        y = static_cast<int>(rng() % (nodes + 1));
        break;
      case 1:
        y = nodes + 1 + static_cast<int>(rng() % 999);
        break;
      case 2:
        x = static_cast<int>(rng() % (nodes + 1000));
        break;
      case 3:
        x = 0;
        break;
      default:
        break;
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

// Reads text, merges and reports in this process, as the fuzz harness does;
// the report, or "refused".
std::string Answer(const std::string& text) {
  if (!Load(text)) return "refused";
  Fast<std::uint16_t>();
  char* out = nullptr;
  std::size_t len = 0;
  std::FILE* f = open_memstream(&out, &len);
  Report<std::uint16_t>(f);
  std::fclose(f);
  std::string s(out, len);
  std::free(out);
  return s;
}

TEST(Tulm, ClearedTablesAnswerLikeAFreshRun) {
  // Reports of fresh runs of the program; each input follows a larger one,
  // whose counts and rows would otherwise linger.
  const std::pair<const char*, const char*> runs[] = {
      {"4 2 1 2 1 3 1 4", "  3  2  1  0\n  1 IN IN IN\n  1 IN IN IN\n  1 IN IN IN\n2\n"},
      {"3 2 1 2 2 3", "  1  1  0\n  2  1 IN\n  1 IN IN\n1\n"},
      {"3 1 1 2 2 1", "refused"},
      {"1 1", "  0\n0\n"},
      {"2 1 1 1001", "  1 IN\n IN IN\n1\n"},
      {"4 3 3 1 1 2 3 4", "  1  0 IN IN\n  1 IN IN IN\n IN IN IN IN\n IN IN IN IN\n99999\n"},
  };
  for (auto [text, want] : runs) EXPECT_EQ(Answer(text), want) << text;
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
    } while (!Load(in));   // a few put node 1 on a cycle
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
