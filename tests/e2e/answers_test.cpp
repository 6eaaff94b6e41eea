// Both built programs on tables of inputs, each run in a fresh folder: the
// answers they write over a stale output, the inputs they refuse (one line
// on standard error, status 1, an empty output), and the inputs refused
// under an address-space limit before their tables are taken.
// Needs: the built programs (TREES_QUELLAR_BIN, TREES_TULM_BIN), a shell with ulimit.
// Time: a few seconds. Memory: the runs', the million-node inputs (some
// 14 MB) made when their case runs. Threads: the runs'.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

const Binary kQuellar{TREES_QUELLAR_BIN, "dravon.in", "dravon.out"};
const Binary kTulm{TREES_TULM_BIN, "tulm.in", "0-tulm.out"};

std::string Repeated(int count, const std::string& text) {
  std::string s;
  for (int i = 0; i < count; ++i) s += text;
  return s;
}

// N = 200: node 200 above node 1, every other pair naming node 0.
const std::string kTop200 = "200 3 200 1" + Repeated(198, " 0 0");

const Case kQuellarAnswers[] = {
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
    {"KAbove104", "2 105 1 2", "5460\n"},  // 0 + 1 + ... + 104
    {"LargestNodeAccepted", kTop200, "3\n"},
};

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

const Case kTulmAnswers[] = {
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

const Case kQuellarRefusals[] = {
    {"Missing", kNoInput, "quellar: dravon.in: cannot open: No such file or directory"},
    {"Empty", "", "quellar: dravon.in: file ends before N"},
    {"EndsBeforeK", " 3\n", "quellar: dravon.in: file ends before K"},
    {"EndsInPair", "3 3 1 2 1", "quellar: dravon.in: file ends after 1 of 2 pairs"},
    {"EndsBeforePairs", "2 3", "quellar: dravon.in: file ends after 0 of 1 pairs"},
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
     "quellar: dravon.in: token 2 \"\\x1b[2J\" is not a decimal integer in 32-bit range"},
    {"NZero", "0 5", "quellar: dravon.in: N = 0 is below 1"},
    {"NNegative", "-2147483648 5", "quellar: dravon.in: N = -2147483648 is below 1"},
    {"HugeNWithoutPairs", "2000000000 5",
     "quellar: dravon.in: file ends after 0 of 1999999999 pairs"},
    {"NodeTooLarge", "2 3 105 1", "quellar: dravon.in: pair 1 names node 105, outside 0..104"},
    {"FirstNodeRefused", "200 3 201 1" + Repeated(198, " 0 0"),
     "quellar: dravon.in: pair 1 names node 201, outside 0..200"},
    {"NodeNegative", "3 3 1 2 1 -1", "quellar: dravon.in: pair 2 names node -1, outside 0..104"},
};

const Case kTulmRefusals[] = {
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

// A case of one of the programs.
struct ProgramCase {
  const Binary* program;
  Case c;
};

void PrintTo(const ProgramCase& pc, std::ostream* os) { *os << pc.c.name; }

std::string ProgramCaseName(const testing::TestParamInfo<ProgramCase>& info) {
  return std::string(info.param.program == &kQuellar ? "Quellar" : "Tulm") + info.param.c.name;
}

// quellar's cases, then tulm's.
template <std::size_t Q, std::size_t T>
std::vector<ProgramCase> Both(const Case (&quellar)[Q], const Case (&tulm)[T]) {
  std::vector<ProgramCase> both;
  for (const Case& c : quellar) both.push_back({&kQuellar, c});
  for (const Case& c : tulm) both.push_back({&kTulm, c});
  return both;
}

class Answers : public testing::TestWithParam<ProgramCase> {};

TEST_P(Answers, WrittenOverAStaleOutput) { ExpectAnswer(*GetParam().program, GetParam().c); }

INSTANTIATE_TEST_SUITE_P(Both, Answers, testing::ValuesIn(Both(kQuellarAnswers, kTulmAnswers)),
                         ProgramCaseName);

class Refusals : public testing::TestWithParam<ProgramCase> {};

TEST_P(Refusals, OneLineStatusOneEmptyOutput) { ExpectRefusal(*GetParam().program, GetParam().c); }

INSTANTIATE_TEST_SUITE_P(Both, Refusals, testing::ValuesIn(Both(kQuellarRefusals, kTulmRefusals)),
                         ProgramCaseName);

// An input refused under an address-space limit: the refusal's line starts
// with err and holds also.
struct Limited {
  const char* name;
  const Binary* program;
  std::string (*in)();
  const char* limit;  // the shell's ulimit before the run
  std::string err, also;
};

void PrintTo(const Limited& c, std::ostream* os) { *os << c.name; }

const Limited kLimited[] = {
    // A million-node chain's tables do not fit in 40 MB of address space:
    // they are refused before they are taken.
    {"QuellarTablesPastTheLimit", &kQuellar, [] { return ShapeInput("path", 1000000, 5); },
     "ulimit -v 40000;", "quellar: dravon.in: the tables need ", " MiB is available\n"},
    // A huge N takes no memory before its pairs come.
    {"QuellarHugeNBeforeItsPairs", &kQuellar, [] { return std::string("2000000000 5 1 2"); },
     "ulimit -v 40000;", "quellar: dravon.in: file ends after 1 of 1999999999 pairs\n", ""},
    // A million-node path: its tables (some 46 MiB) do not fit in 30 MB.
    {"TulmTablesPastTheLimit", &kTulm, [] { return ShapeInput("path", 1000000, 1000000); },
     "ulimit -v 30000;", "tulm: tulm.in: the tables need 45.8 MiB of memory and ",
     " MiB is available\n"},
    // Under 8 MB the pairs themselves cannot all be held: the tables are
    // refused as soon as they must grow, midway through the file.
    {"TulmOutWhileReading", &kTulm, [] { return ShapeInput("path", 1000000, 1000000); },
     "ulimit -v 8000;", "tulm: tulm.in: the tables need 45.8 MiB of memory and ", ""},
};

class AddressSpace : public testing::TestWithParam<Limited> {};

TEST_P(AddressSpace, RefusedInOneLine) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  const Limited& c = GetParam();
  TempDir d;
  d.write(c.program->in, c.in());
  d.write(c.program->out, "stale\n");
  Outcome r = d.run(c.program->bin, c.limit);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.also), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_EQ(d.read(c.program->out), "");
}

INSTANTIATE_TEST_SUITE_P(Both, AddressSpace, testing::ValuesIn(kLimited),
                         [](const testing::TestParamInfo<Limited>& c) { return c.param.name; });

}  // namespace
