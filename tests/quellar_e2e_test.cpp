// The built quellar, run in a fresh folder: answers, refusals, a full disk.
#include <gtest/gtest.h>

#include <string>

#include "run_in_dir.h"

namespace {

// Checks the program from outside: two tables of cases feed parameterized tests, one row per test,
// while faults that need a directory or link in place of a file are set up by hand in a TempDir
// before the program starts. The constant here ties the binary to its input and output names for
// both kinds of test.
const Program kQuellar{QUELLAR_BIN, "dravon.in", "dravon.out"};

// The root is the highest-numbered node without a parent. In HigherParentlessNodeWins nodes 1 and
// 4 have none; node 4 over leaf 5 gives 0 + 1 + 2 = 3, where node 1 would give 5. In Seventeen,
// node 3 has 0, 1, 4, 9 ways for labels 1 to 4, so the root has 0, 0, 2 * 1 and 3 * 5 ways, 17 in
// all.
const Case kAnswers[] = {
    {"SingleNode", "1 5", "5\n"},
    {"Chain", "3 3\n1 2\n2 3\n", "1\n"},
    {"TwoLeaves", "3 3 1 2 1 3", "5\n"},
    {"ChainTallerThanK", "4 2 1 2 2 3 3 4", "0\n"},
    {"Seventeen", "5 4 1 2 1 3 3 4 3 5", "17\n"},
    {"RootOtherThanOne", "4 3 2 1 2 3 2 4", "9\n"},
    {"HigherParentlessNodeWins", "5 3 1 2 1 3 1 3 4 5", "3\n"},
    {"CycleCountsForNothing", "4 3 2 3 3 2 1 4", "3\n"},
    {"KZero", "3 0 1 2 1 3", "0\n"},
    {"KNegative", "1 -7", "0\n"},
    {"TotalReduced", "4 104 1 2 1 3 1 4", "26231\n"},
    {"NodesPastNAndZero", "3 3 104 2 0 3", "3\n"},
    {"SignsAndLeadingZeros", "+0003 003 -0 2 +1 3", "3\n"},
    {"TrailingTextNotRead", "1 5 what follows is never read", "5\n"},
    {"LinesCarryNoMeaning", "3\n\n3 1\t2\r\n1\n3", "5\n"},
};

class QuellarAnswer : public testing::TestWithParam<Case> {};

TEST_P(QuellarAnswer, WritesTotal) { ExpectAnswer(kQuellar, GetParam()); }

// googletest needs parameter names that are unique in the suite and free of spaces and
// punctuation, as the first field of each row is.
INSTANTIATE_TEST_SUITE_P(Cases, QuellarAnswer, testing::ValuesIn(kAnswers), CaseName);

// Tokens are numbered from 1 with N and K included, and N - 1 pairs are expected. A token of 20
// characters is quoted whole, a longer one is cut to 20 plus dots. K has no lower bound here,
// since KNegative is answered with 0.
const Case kRefusals[] = {
    {"Missing", kNoInput, "quellar: dravon.in: cannot open: No such file or directory"},
    {"Empty", "", "quellar: dravon.in: file ends before N"},
    {"EndsBeforeK", " 3\n", "quellar: dravon.in: file ends before K"},
    {"EndsInPair", "3 3 1 2 1", "quellar: dravon.in: file ends before the end of pair 2 of 2"},
    {"EndsBeforePairs", "2 3", "quellar: dravon.in: file ends before the end of pair 1 of 1"},
    {"Fraction", "3.5 2",
     "quellar: dravon.in: token 1 \"3.5\" is not a decimal integer in 32-bit range"},
    {"Hex", "2 0x1",
     "quellar: dravon.in: token 2 \"0x1\" is not a decimal integer in 32-bit range"},
    {"Word", "2 2 1 x",
     "quellar: dravon.in: token 4 \"x\" is not a decimal integer in 32-bit range"},
    {"LoneSign", "- 2",
     "quellar: dravon.in: token 1 \"-\" is not a decimal integer in 32-bit range"},
    {"Over32Bits", "2147483648 1",
     "quellar: dravon.in: token 1 \"2147483648\" is not a decimal integer in 32-bit range"},
    {"LongTokenCut", "1 123456789012345678901",
     "quellar: dravon.in: token 2 \"12345678901234567890...\" is not a decimal integer in 32-bit "
     "range"},
    {"TwentyCharactersShownWhole", "1 0000000000000000000x",
     "quellar: dravon.in: token 2 \"0000000000000000000x\" is not a decimal integer in 32-bit "
     "range"},
    {"ControlBytesShownSafely", "1 \x1b[2J",
     "quellar: dravon.in: token 2 \"?[2J\" is not a decimal integer in 32-bit range"},
    {"NZero", "0 5", "quellar: dravon.in: N = 0 is outside 1..104"},
    {"NNegative", "-2147483648 5", "quellar: dravon.in: N = -2147483648 is outside 1..104"},
    {"NTooLarge", "105 5", "quellar: dravon.in: N = 105 is outside 1..104"},
    {"KTooLarge", "2 105 1 2", "quellar: dravon.in: K = 105 is above 104"},
    {"NodeTooLarge", "2 3 105 1", "quellar: dravon.in: pair 1 names node 105, outside 0..104"},
    {"NodeNegative", "3 3 1 2 1 -1", "quellar: dravon.in: pair 2 names node -1, outside 0..104"},
};

class QuellarRefusal : public testing::TestWithParam<Case> {};

TEST_P(QuellarRefusal, OneLineStatusOneEmptyOutput) { ExpectRefusal(kQuellar, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, QuellarRefusal, testing::ValuesIn(kRefusals), CaseName);

TEST(QuellarFiles, RefusesUnreadableInput) {
  TempDir d;
  // A directory can be opened for reading, so the error comes from the read, not the open.
  d.shell("mkdir dravon.in");
  ExpectFailure(d, kQuellar, "quellar: dravon.in: cannot read: Is a directory");
  // A missing file would read as "<missing>", so this also proves the output was created.
  EXPECT_EQ(d.read("dravon.out"), "");
}

TEST(QuellarFiles, RefusesUnwritableOutput) {
  TempDir d;
  d.write("dravon.in", "1 5");
  d.shell("mkdir dravon.out");
  ExpectFailure(d, kQuellar, "quellar: dravon.out: cannot open for writing: Is a directory");
}

TEST(QuellarFiles, ReportsFullDisk) {
  TempDir d;
  d.write("dravon.in", "1 5");
  // Opening /dev/full succeeds and writing to it fails, which reaches the write error without
  // filling a disk.
  d.shell("ln -s /dev/full dravon.out");
  ExpectFailure(d, kQuellar, "quellar: dravon.out: cannot write: No space left on device");
}

TEST(QuellarFiles, IgnoresArguments) {
  TempDir d;
  d.write("dravon.in", "3 3 1 2 1 3");
  Outcome r = d.run(QUELLAR_BIN, "", "dravon.in --help extra");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(d.read("dravon.out"), "5\n");
}

}  // namespace
