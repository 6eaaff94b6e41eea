// The merge pass against a brute force over connected node sets on small
// random trees, and against a plain row-copying merge on a few hundred nodes.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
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

// A temporary file that write(fd) filled, rewound.
template <class Write>
std::FILE* Filled(Write write) {
  std::FILE* f = std::tmpfile();
  EXPECT_EQ(write(fileno(f)), 0);
  std::rewind(f);
  return f;
}

// Everything write(fd) wrote to a temporary file.
template <class Write>
std::string Written(Write write) {
  std::FILE* f = Filled(write);
  std::string s;
  char chunk[1 << 16];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) s.append(chunk, got);
  std::fclose(f);
  return s;
}

// Reads text, merges and reports in this process, as the fuzz harness does,
// both ways: rows kept and written in order, rows placed as they finish.
// The report, or "refused"; "differ" when the two ways disagree.
std::string Answer(const std::string& text) {
  if (!Load(text)) return "refused";
  std::string kept = Written([](int fd) {
    Fast<std::uint16_t>();
    return Report<std::uint16_t>(fd, 0);
  });
  std::string placed = Written([](int fd) { return Place<std::uint16_t>(fd, 0); });
  return kept == placed ? kept : "differ";
}

// Every value a 16-bit cell can hold, in runs of every width and in the
// vector code's blocks of sixteen, against the plain field of each value.
TEST(Tulm, FieldsOfEveryValue) {
  const bool kWide = wide;
  n = 65535;
  std::vector<std::uint16_t> cells;
  for (int x = 0; x <= 65535; ++x) cells.push_back(static_cast<std::uint16_t>(x));
  for (int x = 0; x < 3000; ++x) cells.push_back(static_cast<std::uint16_t>((x * 7919) % 12000));
  std::string want;
  for (std::uint16_t x : cells) {
    std::string f = std::to_string(x);
    want += std::string(f.size() < 3 ? 3 - f.size() : 0, ' ') + f;
  }
  for (bool w : {false, true}) {
    if (w && !kWide) continue;
    wide = w;
    std::string got = FieldText(cells);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t at = 0; at < want.size(); at += 3000) {
      ASSERT_EQ(got.substr(at, 3000), want.substr(at, 3000)) << "from character " << at;
    }
  }
  wide = kWide;
  Clear();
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
    ASSERT_EQ(Streamed<std::uint16_t>(), want);
    ASSERT_EQ(Streamed<std::int32_t>(), want);
  }
  EXPECT_GT(checked, 300);
}

// A tree of the given shape on nodes 1..nodes, node 1 the root.
std::string ShapeInput(const std::string& shape, int nodes, std::mt19937& rng) {
  std::string s = std::to_string(nodes) + " 1\n";
  for (int i = 2; i <= nodes; ++i) {
    int p = 1;
    if (shape == "random") p = 1 + static_cast<int>(rng() % (i - 1));
    if (shape == "path") p = i - 1;
    if (shape == "binary") p = i / 2;
    if (shape == "caterpillar") p = i % 2 == 0 ? (i > 2 ? i - 2 : 1) : i - 1;
    if (shape == "broom") p = i <= nodes / 2 ? i - 1 : nodes / 2;
    if (shape == "deep") p = i - 1 - static_cast<int>(rng() % std::min(3, i - 1));
    if (shape == "branchy") p = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % (i - 1)) : i - 1;
    s += std::to_string(p) + " " + std::to_string(i) + "\n";
  }
  return s;
}

// Every shape, and random inputs with strays, against the plain merge: the
// stored rows (increasing child order, shared rows) and the streamed rows
// (heavy child first, rows reused along heavy paths), in both cell widths.
// Fields of 1000 and more, in rows that need their lengths known before they
// are placed; and a base offset past what was there.
TEST(Tulm, PlacesWideRowsAtTheirOffsets) {
  std::mt19937 rng(7);
  ASSERT_TRUE(Load(ShapeInput("broom", 3000, rng)));
  Fast<std::uint16_t>();
  std::string kept = Written([](int fd) { return Report<std::uint16_t>(fd, 0); });
  EXPECT_NE(kept.find("1499"), std::string::npos);
  EXPECT_EQ(Written([](int fd) { return Place<std::uint16_t>(fd, 0); }), kept);
  std::string after = Written([](int fd) {
    EXPECT_EQ(write(fd, "head", 4), 4);
    return Place<std::uint16_t>(fd, 4);
  });
  EXPECT_EQ(after, "head" + kept);
}

// A star of 10000 leaves, placed: node 1's row runs from 10000 down to 0 and
// every leaf's row is 1 and markers. The file (300 MB) is read back a row at
// a time against the rows spelt out.
TEST(Tulm, PlacesFieldsOfTenThousand) {
  struct statvfs fs {};
  const char* tmp = std::getenv("TMPDIR");
  if (statvfs(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", &fs) == 0 &&
      static_cast<double>(fs.f_bavail) * fs.f_frsize < 400e6) {
    GTEST_SKIP() << "needs 400 MB of temporary space";
  }
  std::mt19937 rng(7);
  const int leaves = 10000;
  ASSERT_TRUE(Load(ShapeInput("star", leaves + 1, rng)));
  Plan();
  std::FILE* f = Filled([](int fd) { return Place<std::uint16_t>(fd, 0); });
  std::string marks;
  for (int j = 0; j < leaves; ++j) marks += " IN";
  for (int v = 1; v <= leaves + 2; ++v) {
    std::string want;
    if (v == 1) {
      for (int s = leaves; s >= 0; --s) {
        std::string x = std::to_string(s);
        want += std::string(x.size() < 3 ? 3 - x.size() : 0, ' ') + x;
      }
      want += "\n";
    } else {
      want = v <= leaves + 1 ? "  1" + marks + "\n" : "1\n";
    }
    std::string got(want.size(), '\0');
    ASSERT_EQ(std::fread(&got[0], 1, got.size(), f), want.size()) << "row " << v;
    ASSERT_TRUE(got == want) << "row " << v;
  }
  EXPECT_EQ(std::fgetc(f), EOF);
  std::fclose(f);
}

TEST(Tulm, MatchesPlainMergeOnHundredsOfNodes) {
  const bool kWide = wide;
  std::mt19937 rng(2026);
  for (const char* shape :
       {"random", "path", "star", "binary", "caterpillar", "broom", "deep", "branchy", "strays"}) {
    int nodes = 200 + static_cast<int>(rng() % 200);
    std::string in = ShapeInput(shape, nodes, rng);
    if (std::string(shape) == "strays") {
      do {
        in = RandomInput(rng, nodes);
      } while (!Load(in));  // a few put node 1 on a cycle
    }
    ASSERT_TRUE(Load(in));
    Table want = Plain().Run();
    for (bool w : {false, true}) {
      if (w && !kWide) continue;
      wide = w;
      SCOPED_TRACE(std::string(shape) + (w ? " wide" : " base"));
      ASSERT_EQ(Fast<std::uint16_t>(), want);
      ASSERT_EQ(Fast<std::int32_t>(), want);
      ASSERT_EQ(Streamed<std::uint16_t>(), want);
      ASSERT_EQ(Streamed<std::int32_t>(), want);
    }
    wide = kWide;
  }
}

// A path numbered so that the rows of every chunk finish far apart (node
// numbers run down the even depths, then the odd ones): rows wait for their
// chunks until they pass the budget and go out alone. The bytes do not change.
TEST(Tulm, PlacesRowsThatWaitTooLong) {
  const int nodes = 3000;
  auto number = [&](int depth) {
    return depth % 2 == 0 ? depth / 2 + 1 : nodes / 2 + depth / 2 + 1;
  };
  std::string in = std::to_string(nodes) + " 7\n";
  for (int d = 1; d < nodes; ++d)
    in += std::to_string(number(d - 1)) + " " + std::to_string(number(d)) + "\n";
  ASSERT_TRUE(Load(in));
  Fast<std::uint16_t>();
  std::string kept = Written([](int fd) { return Report<std::uint16_t>(fd, 0); });
  EXPECT_EQ(kept.size(), nodes * (3u * nodes + 1) + 2);
  EXPECT_TRUE(Written([](int fd) { return Place<std::uint16_t>(fd, 0); }) == kept);
}

}  // namespace
