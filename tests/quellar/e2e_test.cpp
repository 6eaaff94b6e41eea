// The built quellar, run in a fresh folder: answers, refusals, large and deep
// trees, huge label ranges and memory limits.
// Needs: the built quellar (QUELLAR_BIN), a shell with ulimit.
// Time: some seconds, most of them the large trees. Memory: the runs', up to
// a few hundred MiB. Threads: the runs'.
#include <gtest/gtest.h>

#include <string>

#include "testkit/run_in_dir.h"

namespace {

const Program kQuellar{QUELLAR_BIN, "dravon.in", "dravon.out"};

std::string Times(int count, const std::string& text) {
  std::string s;
  for (int i = 0; i < count; ++i) s += text;
  return s;
}

// N = 200: node 200 above node 1, every other pair naming node 0.
const std::string kTop200 = "200 3 200 1" + Times(198, " 0 0");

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
    {"KAbove104", "2 105 1 2", "5460\n"},  // 0 + 1 + ... + 104
    {"LargestNodeAccepted", kTop200, "3\n"},
};

class QuellarAnswer : public testing::TestWithParam<Case> {};

TEST_P(QuellarAnswer, WritesTotal) { ExpectAnswer(kQuellar, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, QuellarAnswer, testing::ValuesIn(kAnswers), CaseName);

const Case kRefusals[] = {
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
    {"FirstNodeRefused", "200 3 201 1" + Times(198, " 0 0"),
     "quellar: dravon.in: pair 1 names node 201, outside 0..200"},
    {"NodeNegative", "3 3 1 2 1 -1", "quellar: dravon.in: pair 2 names node -1, outside 0..104"},
};

class QuellarRefusal : public testing::TestWithParam<Case> {};

TEST_P(QuellarRefusal, OneLineStatusOneEmptyOutput) { ExpectRefusal(kQuellar, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, QuellarRefusal, testing::ValuesIn(kRefusals), CaseName);

// A path of n nodes, node i under node i - 1, with largest label k.
std::string Chain(int n, long long k) {
  std::string s = std::to_string(n) + " " + std::to_string(k) + "\n";
  for (int i = 2; i <= n; ++i) s += std::to_string(i - 1) + " " + std::to_string(i) + "\n";
  return s;
}

long long Power(long long b, long long e) {
  long long r = 1;
  for (b %= 30011; e > 0; e >>= 1, b = b * b % 30011) {
    if (e & 1) r = r * b % 30011;
  }
  return r;
}

// Runs quellar on in under prefix and expects the answer want.
void ExpectTotal(const std::string& in, long long want, const std::string& prefix = "") {
  TempDir d;
  d.write("dravon.in", in);
  Outcome r = d.run(QUELLAR_BIN, prefix);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(d.read("dravon.out"), std::to_string(want) + "\n");
}

// A path takes its labels in decreasing order: C(k, n) ways. Here
// C(20010, 20000) = C(20010, 10), computed modulo 30011 with inverses.
TEST(QuellarScale, DeepChainUnderSmallStack) {
  long long want = 1;
  for (int i = 1; i <= 10; ++i) want = want * (20000 + i) % 30011 * Power(i, 30009) % 30011;
  ExpectTotal(Chain(20000, 20010), want, "ulimit -s 256;");
}

TEST(QuellarScale, MillionNodeChainUnderSmallStack) {
  ExpectTotal(Chain(1000000, 5), 0, "ulimit -s 256;");  // more nodes than labels
}

// Node 1 over one leaf: the count for label k is k - 1, so the total over
// 1..K is the sum of t mod 30011 for t below K; every full turn of the
// modulus adds a multiple of it.
TEST(QuellarScale, TwoNodesWithLargestK) {
  const long long k = 2147483647, r = k % 30011;
  ExpectTotal("2 2147483647 1 2", r * (r - 1) / 2 % 30011);
}

// A star of 1000 leaves: label k has (k - 1)^1000 ways below it.
TEST(QuellarScale, StarOfThousandLeaves) {
  std::string in = "1001 3000\n";
  long long want = 0;
  for (int i = 2; i <= 1001; ++i) in += "1 " + std::to_string(i) + "\n";
  for (int k = 2; k <= 3000; ++k) {
    if ((k - 1) % 30011 != 0) want += Power(k - 1, 1000);
  }
  ExpectTotal(in, want % 30011);
}

TEST(QuellarScale, RefusesTablesPastAddressSpaceLimit) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  TempDir d;
  d.write("dravon.in", Chain(1000000, 5));
  d.write("dravon.out", "stale\n");
  Outcome r = d.run(QUELLAR_BIN, "ulimit -v 40000;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("quellar: dravon.in: the tables need ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" MiB is available\n"), std::string::npos) << r.err;
  EXPECT_EQ(d.read("dravon.out"), "");
}

TEST(QuellarScale, HugeNTakesNoMemoryBeforeThePairs) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  TempDir d;
  d.write("dravon.in", "2000000000 5 1 2");
  Outcome r = d.run(QUELLAR_BIN, "ulimit -v 40000;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quellar: dravon.in: file ends after 1 of 1999999999 pairs\n");
}

}  // namespace
