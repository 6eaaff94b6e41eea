// The built tulm, run in a fresh folder: deep and huge trees, a FIFO and a
// pipe as the output, and a run without a second thread (its answers and
// refusals on small inputs, and under memory limits, are
// tests/e2e/answers_test.cpp's, with quellar's).
// Needs: the built tulm (TREES_TULM_BIN), a shell with ulimit. Time: some
// seconds. Memory: the runs', up to a few hundred MiB. Threads: the runs'.
#include <gtest/gtest.h>

#include <string>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

// Input for the path 1 - 2 - ... - nodes, asking for pieces of them all.
std::string PathInput(int nodes) { return ShapeInput("path", nodes, nodes); }

// A deep path under a small stack, its table into a pipe to a counter (every
// field is three characters: n lines of 3n + 1, then "0"), and the answer and
// piece alone of a million nodes.
TEST(TulmScale, DeepPathWrittenUnderSmallStack) {
  const int nodes = 8000;
  TempDir d;
  d.write("tulm.in", PathInput(nodes));
  d.shell("ulimit -s 256; { '" + std::string(TREES_TULM_BIN) +
          "' tulm.in - 2>err; echo $? >status; } | wc -c >count");
  EXPECT_EQ(d.read("status"), "0\n");
  EXPECT_EQ(d.read("err"), "");
  EXPECT_EQ(std::stoll(d.read("count")), nodes * (3LL * nodes + 1) + 2);
  d.write("deep.in", ShapeInput("path", 1000000, 2));
  Outcome r = d.run(TREES_TULM_BIN, "ulimit -s 256;", "--no-table --piece=p deep.in -");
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
  Outcome r = file.run(TREES_TULM_BIN);
  ASSERT_EQ(r.status, 0) << r.err;
  fifo.shell(std::string("mkfifo 0-tulm.out && { cat 0-tulm.out > got & '") + TREES_TULM_BIN +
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
  ASSERT_EQ(d.run(TREES_TULM_BIN).status, 0);
  d.shell("md5sum <0-tulm.out >want; mkdir tmp");
  d.shell(std::string("TMPDIR=tmp taskset -c 0 '") + TREES_TULM_BIN +
          "' tulm.in - 2>err | md5sum >got; ls tmp | wc -l >left");
  EXPECT_EQ(d.read("err"), "");
  EXPECT_EQ(d.read("got"), d.read("want"));
  EXPECT_EQ(d.read("left"), "0\n");
  d.shell(std::string("TMPDIR=none taskset -c 0 '") + TREES_TULM_BIN + "' tulm.in - 2>err | md5sum >got");
  EXPECT_EQ(d.read("err"), "");
  EXPECT_EQ(d.read("got"), d.read("want"));
}

// Under 8 MB of address space no second thread can be had: the table is
// written all the same, by the one thread there is.
TEST(TulmScale, AnswersWithoutASecondThread) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  TempDir d;
  d.write("tulm.in", "3 2 1 2 2 3");
  Outcome r = d.run(TREES_TULM_BIN, "ulimit -v 8000;");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("0-tulm.out"), "  1  1  0\n  2  1 IN\n  1 IN IN\n1\n");
}

}  // namespace
