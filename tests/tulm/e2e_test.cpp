// The built tulm, run in a fresh folder: tables, refusals, write failures,
// deep and huge trees.
// Needs: the built tulm (TULM_BIN), a shell with ulimit. Time: some
// seconds. Memory: the runs', up to a few hundred MiB. Threads: the runs'.
#include <gtest/gtest.h>

#include <string>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

const Program kTulm{TULM_BIN, "tulm.in", "0-tulm.out"};

// The star of node 1 with `leaves` leaves, queried at size 1: node 1's row
// runs from `leaves` down to 0, every leaf's row is 1 then markers.
Case Star(const char* name, int leaves) {
  Case c{name, std::to_string(leaves + 1) + " 1\n", ""};
  std::string mark;
  for (int j = 0; j < leaves; ++j) mark += " IN";
  for (int i = 2; i <= leaves + 1; ++i) c.in += "1 " + std::to_string(i) + "\n";
  for (int s = leaves; s >= 0; --s)
    c.out += (s < 100 ? s < 10 ? "  " : " " : "") + std::to_string(s);
  c.out += "\n";
  for (int i = 2; i <= leaves + 1; ++i) c.out += "  1" + mark + "\n";
  c.out += "1\n";
  return c;
}

const Case kAnswers[] = {
    {"SingleNode", "1 1", "  0\n0\n"},
    {"PathOfThree", "3 2\n1 2\n2 3\n", "  1  1  0\n  2  1 IN\n  1 IN IN\n1\n"},
    {"Star", "4 2 1 2 1 3 1 4", "  3  2  1  0\n  1 IN IN IN\n  1 IN IN IN\n  1 IN IN IN\n2\n"},
    {"NineNodes", "9 6 1 2 1 3 1 6 2 7 3 4 4 5 4 8 4 9",
     "  3  2  2  1  1  2  1  1  0\n  2  1 IN IN IN IN IN IN IN\n  2  4  3  2  1 IN IN IN IN\n"
     "  4  3  2  1 IN IN IN IN IN\n  1 IN IN IN IN IN IN IN IN\n  1 IN IN IN IN IN IN IN IN\n"
     "  1 IN IN IN IN IN IN IN IN\n  1 IN IN IN IN IN IN IN IN\n  1 IN IN IN IN IN IN IN IN\n2\n"},
    {"PEqualsN", "3 3 1 2 2 3", "  1  1  0\n  2  1 IN\n  1 IN IN\n0\n"},
    {"NodeOneGivenParent", "4 1 3 1 1 2 3 4",
     "  1  0 IN IN\n  1 IN IN IN\n IN IN IN IN\n IN IN IN IN\n1\n"},
    {"NoPieceAnswersMarker", "4 3 3 1 1 2 3 4",
     "  1  0 IN IN\n  1 IN IN IN\n IN IN IN IN\n IN IN IN IN\n99999\n"},
    {"LaterParentKeepsEarlierCount", "3 1 1 2 3 2", "  1 IN IN\n IN IN IN\n IN IN IN\n1\n"},
    {"ChildPastNRaisesCount", "2 1 1 1001", "  1 IN\n IN IN\n1\n"},
    {"NodeZero", "2 1 0 2", "  0 IN\n IN IN\n0\n"},
    {"CycleAwayFromRoot", "4 1 1 2 3 4 4 3",
     "  1  0 IN IN\n  1 IN IN IN\n IN IN IN IN\n IN IN IN IN\n1\n"},
    {"SignsZerosAndTrailingText", "+02 0001 -0 2 never read", "  0 IN\n IN IN\n0\n"},
    Star("StarWithFourDigitField", 1000),
    Star("StarWithEveryThreeDigitValue", 999),
};

class TulmAnswer : public testing::TestWithParam<Case> {};

TEST_P(TulmAnswer, WritesTable) { ExpectAnswer(kTulm, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, TulmAnswer, testing::ValuesIn(kAnswers), CaseName);

const Case kRefusals[] = {
    {"Missing", kNoInput, "tulm: tulm.in: cannot open: No such file or directory"},
    {"Empty", "", "tulm: tulm.in: file ends before n"},
    {"EndsBeforeP", "5\n", "tulm: tulm.in: file ends before P"},
    {"EndsInPairs", "3 2 1 2 1", "tulm: tulm.in: file ends after 1 of 2 pairs"},
    {"TenBytesClaimTwoBillion", "2000000000", "tulm: tulm.in: file ends before P"},
    {"HugeNWithoutPairs", "2000000000 1", "tulm: tulm.in: file ends after 0 of 1999999999 pairs"},
    {"Fraction", "3.5 1",
     "tulm: tulm.in: token 1 \"3.5\" is not a decimal integer in 32-bit range"},
    {"Hex", "2 1 0x1 2", "tulm: tulm.in: token 3 \"0x1\" is not a decimal integer in 32-bit range"},
    {"Word", "x", "tulm: tulm.in: token 1 \"x\" is not a decimal integer in 32-bit range"},
    {"Over32Bits", "2 -2147483649",
     "tulm: tulm.in: token 2 \"-2147483649\" is not a decimal integer in 32-bit range"},
    {"LongTokenCut", "123456789012345678901234567890",
     "tulm: tulm.in: token 1 \"12345678901234567890...\" is not a decimal integer in 32-bit range"},
    {"NZero", "0 1", "tulm: tulm.in: n = 0 is below 1"},
    {"NNegative", "-4 1", "tulm: tulm.in: n = -4 is below 1"},
    {"PZero", "3 0 1 2 2 3", "tulm: tulm.in: P = 0 is outside 1..3"},
    {"PAboveN", "3 4 1 2 2 3", "tulm: tulm.in: P = 4 is outside 1..3"},
    {"NodePastTables", "2 1 1 1002", "tulm: tulm.in: pair 1 names node 1002, outside 0..1001"},
    {"NodeNegative", "3 1 1 2 -1 3", "tulm: tulm.in: pair 2 names node -1, outside 0..1002"},
    {"RootOnCycle", "3 1 1 2 2 1",
     "tulm: tulm.in: node 1 lies on a cycle of parent links (its parent is node 2)"},
    {"RootOwnParent", "2 1 1 1",
     "tulm: tulm.in: node 1 lies on a cycle of parent links (its parent is node 1)"},
};

class TulmRefusal : public testing::TestWithParam<Case> {};

TEST_P(TulmRefusal, OneLineStatusOneEmptyOutput) { ExpectRefusal(kTulm, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, TulmRefusal, testing::ValuesIn(kRefusals), CaseName);

// Input for the path 1 - 2 - ... - nodes, asking for pieces of them all.
std::string PathInput(int nodes) { return ShapeInput("path", nodes, nodes); }

// A deep path under a small stack, its table into a pipe to a counter (every
// field is three characters: n lines of 3n + 1, then "0"), and the answer and
// piece alone of a million nodes.
TEST(TulmScale, DeepPathUnderSmallStack) {
  const int nodes = 8000;
  TempDir d;
  d.write("tulm.in", PathInput(nodes));
  d.shell("ulimit -s 256; { '" + std::string(TULM_BIN) +
          "' tulm.in - 2>err; echo $? >status; } | wc -c >count");
  EXPECT_EQ(d.read("status"), "0\n");
  EXPECT_EQ(d.read("err"), "");
  EXPECT_EQ(std::stoll(d.read("count")), nodes * (3LL * nodes + 1) + 2);
  d.write("deep.in", ShapeInput("path", 1000000, 2));
  Outcome r = d.run(TULM_BIN, "ulimit -s 256;", "--no-table --piece=p deep.in -");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(d.read("p"), "1 2\n");
}

// A caterpillar (a path with a leaf on every spine node) of `spine` nodes,
// whose last spine node has `brush` more leaves.
std::string CaterpillarInput(int spine, int brush) {
  std::string s = std::to_string(spine + brush) + " 3\n";
  for (int i = 2; i <= spine; ++i) {
    int p = i % 2 == 0 ? (i > 2 ? i - 2 : 1) : i - 1;
    s += std::to_string(p) + " " + std::to_string(i) + "\n";
  }
  for (int i = spine + 1; i <= spine + brush; ++i)
    s += std::to_string(spine) + " " + std::to_string(i) + "\n";
  return s;
}

// Into a file, rows are placed at their offsets as they finish; into a FIFO,
// which cannot seek, they are kept and written in order. The bytes agree.
TEST(TulmFiles, FifoGetsTheSameBytesAsAFile) {
  const std::string in = CaterpillarInput(3000, 1200);  // 53 MB of table, fields of 1000 and more
  TempDir file, fifo;
  file.write("tulm.in", in);
  fifo.write("tulm.in", in);
  Outcome r = file.run(TULM_BIN);
  ASSERT_EQ(r.status, 0) << r.err;
  fifo.shell(std::string("mkfifo 0-tulm.out && { cat 0-tulm.out > got & '") + TULM_BIN +
             "' 2>err; echo $? > status; wait; }");
  EXPECT_EQ(fifo.read("status"), "0\n");
  EXPECT_EQ(fifo.read("err"), "");
  std::string want = file.read("0-tulm.out");
  EXPECT_GT(want.size(), 4200u * (3 * 4200 + 1) + 2);  // wider than its three-character fields
  EXPECT_TRUE(fifo.read("got") == want);
}

// Into a pipe on one core, a caterpillar whose rows are mostly made again:
// making them again still costs less than placing them in a temporary file
// and copying it out, so the table goes out in node order, the same bytes
// as into a file, with no temporary made (none left under TMPDIR, and none
// to be had is no matter).
TEST(TulmFiles, PipeOnOneCoreNeedsNoTemporary) {
  if (Shell(".", "taskset -c 0 true 2>/dev/null") != 0) GTEST_SKIP() << "no taskset";
  TempDir d;
  d.write("tulm.in", ShapeInput("caterpillar", 8000, 3));  // 192 MB of table
  ASSERT_EQ(d.run(TULM_BIN).status, 0);
  d.shell("md5sum <0-tulm.out >want; mkdir tmp");
  d.shell(std::string("TMPDIR=tmp taskset -c 0 '") + TULM_BIN +
          "' tulm.in - 2>err | md5sum >got; ls tmp | wc -l >left");
  EXPECT_EQ(d.read("err"), "");
  EXPECT_EQ(d.read("got"), d.read("want"));
  EXPECT_EQ(d.read("left"), "0\n");
  d.shell(std::string("TMPDIR=none taskset -c 0 '") + TULM_BIN + "' tulm.in - 2>err | md5sum >got");
  EXPECT_EQ(d.read("err"), "");
  EXPECT_EQ(d.read("got"), d.read("want"));
}

// A million-node path: its tables (some 46 MiB) do not fit in 30 MB of
// address space; they are refused before they are taken.
TEST(TulmScale, RefusesTablesPastAddressSpaceLimit) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  TempDir d;
  d.write("tulm.in", PathInput(1000000));
  d.write("0-tulm.out", "stale\n");
  Outcome r = d.run(TULM_BIN, "ulimit -v 30000;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("tulm: tulm.in: the tables need 45.8 MiB of memory and ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" MiB is available\n"), std::string::npos) << r.err;
  EXPECT_EQ(d.read("0-tulm.out"), "");
}

// Under 8 MB of address space the pairs themselves cannot all be held: the
// tables are refused as soon as they must grow, midway through the file.
TEST(TulmScale, RunningOutWhileReadingIsARefusal) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  TempDir d;
  d.write("tulm.in", PathInput(1000000));
  d.write("0-tulm.out", "stale\n");
  Outcome r = d.run(TULM_BIN, "ulimit -v 8000;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("tulm: tulm.in: the tables need 45.8 MiB of memory and ", 0), 0u) << r.err;
  EXPECT_EQ(d.read("0-tulm.out"), "");
}

// Under 8 MB of address space no second thread can be had: the table is
// written all the same, by the one thread there is.
TEST(TulmScale, AnswersWithoutASecondThread) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  TempDir d;
  d.write("tulm.in", "3 2 1 2 2 3");
  Outcome r = d.run(TULM_BIN, "ulimit -v 8000;");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("0-tulm.out"), "  1  1  0\n  2  1 IN\n  1 IN IN\n1\n");
}

}  // namespace
