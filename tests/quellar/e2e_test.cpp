// The built quellar, run in a fresh folder, on large and deep trees and huge
// label ranges (its answers and refusals on small inputs, and under memory
// limits, are tests/e2e/answers_test.cpp's, with tulm's).
// Needs: the built quellar (TREES_QUELLAR_BIN), a shell with ulimit.
// Time: some seconds, most of them the large trees. Memory: the runs', up to
// a few hundred MiB. Threads: the runs'.
#include <gtest/gtest.h>

#include <string>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

// A path of n nodes, node i under node i - 1, with largest label k.
std::string Chain(int n, long long k) { return ShapeInput("path", n, k); }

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
  Outcome r = d.run(TREES_QUELLAR_BIN, prefix);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(d.read("dravon.out"), std::to_string(want) + "\n");
}

// A path takes its labels in decreasing order: C(k, n) ways. Here
// C(20010, 20000) = C(20010, 10), computed modulo 30011 with inverses.
TEST(QuellarScale, DeepChainCountedUnderSmallStack) {
  long long want = 1;
  for (int i = 1; i <= 10; ++i) want = want * (20000 + i) % 30011 * Power(i, 30009) % 30011;
  ExpectTotal(Chain(20000, 20010), want, "ulimit -s 256;");
}

TEST(QuellarScale, MillionNodeChainCountedUnderSmallStack) {
  ExpectTotal(Chain(1000000, 5), 0, "ulimit -s 256;");  // more nodes than labels
}

// Node 1 over one leaf: the count for label k is k - 1, so the total over
// 1..K is the sum of t mod 30011 for t below K; every full turn of the
// modulus adds a multiple of it.
TEST(QuellarScale, LargestKWrapsTheModulus) {
  const long long k = 2147483647, r = k % 30011;
  ExpectTotal("2 2147483647 1 2", r * (r - 1) / 2 % 30011);
}

// A star of 1000 leaves: label k has (k - 1)^1000 ways below it.
TEST(QuellarScale, ThousandLeavesRaiseEachLabel) {
  std::string in = "1001 3000\n";
  long long want = 0;
  for (int i = 2; i <= 1001; ++i) in += "1 " + std::to_string(i) + "\n";
  for (int k = 2; k <= 3000; ++k) {
    if ((k - 1) % 30011 != 0) want += Power(k - 1, 1000);
  }
  ExpectTotal(in, want % 30011);
}

}  // namespace
