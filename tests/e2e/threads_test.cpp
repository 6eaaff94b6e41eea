// Both built programs give the same bytes whatever their threads: trees of
// every shape numbered at random, large enough that each part shares its
// work (the reader from a megabyte of input, the layout and the capped merge
// from tens of thousands of nodes, the table's makers, the labelling count),
// with --threads 1, 2 and 8.
// Needs: the built programs, a writable /tmp. Time: seconds. Memory: the
// runs'. Threads: 1 to 8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

const int kThreads[] = {2, 8};

struct Left {
  std::string status_err;  // status and standard error
  std::string out, piece;
  bool operator==(const Left& o) const {
    return status_err == o.status_err && out == o.out && piece == o.piece;
  }
};

void PrintTo(const Left& r, std::ostream* os) {
  *os << r.status_err << " (" << r.out.size() << " bytes, piece " << r.piece.size() << ")";
}

// Runs bin with args on the folder's tree.in, --threads threads; what it left.
Left Threads(const TempDir& d, const char* bin, const std::string& args, int threads,
             const std::string& piece = "") {
  d.shell("rm -f out piece");
  const Outcome r = d.run(bin, "", "-q --threads=" + std::to_string(threads) + " " + args);
  return Left{std::to_string(r.status) + " " + r.err, d.read("out"),
              piece.empty() ? "" : d.read(piece)};
}

// The answer alone and the piece of every shape at n nodes, for each of
// sizes, the same on every thread count as on one.
void ExpectLineAndPieceAlike(int n, const std::vector<int>& sizes, std::mt19937& rng) {
  for (const char* shape : kShapes) {
    TempDir d;
    const std::string text = ShapeInput(shape, n, 1, true, rng);
    const std::string pairs = text.substr(text.find('\n'));
    for (int p : sizes) {
      d.write("tree.in", std::to_string(n) + " " + std::to_string(p) + pairs);
      const std::string run = "--no-table --piece=piece tree.in out";
      const Left one = Threads(d, TREES_TULM_BIN, run, 1, "piece");
      ASSERT_EQ(one.status_err, "0 ") << shape;
      for (int threads : kThreads) {
        EXPECT_EQ(Threads(d, TREES_TULM_BIN, run, threads, "piece"), one)
            << shape << ", P = " << p << ", " << threads << " threads";
      }
    }
  }
}

TEST(Threads, AnswerAloneAndPieceAreTheSame) {
  std::mt19937 rng(20);
  ExpectLineAndPieceAlike(120000, {1, 100, 1500}, rng);  // 1.7 MB of input
}

// Pieces of half the tree and more, whose rows are long enough to be made
// by slices of their cells on the team, in the merge and in the piece's sweep.
TEST(Threads, BigPiecesAreTheSame) {
  std::mt19937 rng(23);
  const int n = 30000;
  ExpectLineAndPieceAlike(n, {n / 2, n * 9 / 10, n - 1, n}, rng);
}

TEST(Threads, TableIsTheSameIntoAFileAndAPipe) {
  std::mt19937 rng(21);
  for (const char* shape : kShapes) {
    TempDir d;
    d.write("tree.in", ShapeInput(shape, 2500, 1250, true, rng));
    for (const char* to : {"tree.in out", "tree.in - >out"}) {
      const Left one = Threads(d, TREES_TULM_BIN, to, 1);
      ASSERT_EQ(one.status_err, "0 ") << shape;
      for (int threads : kThreads) {
        EXPECT_TRUE(Threads(d, TREES_TULM_BIN, to, threads) == one)
            << shape << ", " << to << ", " << threads << " threads";
      }
    }
  }
}

TEST(Threads, LabellingCountIsTheSame) {
  std::mt19937 rng(22);
  for (const char* shape : kShapes) {
    TempDir d;
    d.write("tree.in", ShapeInput(shape, 3000, 4000, true, rng));
    const Left one = Threads(d, TREES_QUELLAR_BIN, "tree.in out", 1);
    ASSERT_EQ(one.status_err, "0 ") << shape;
    for (int threads : kThreads) {
      EXPECT_EQ(Threads(d, TREES_QUELLAR_BIN, "tree.in out", threads), one)
          << shape << ", " << threads;
    }
  }
}

// Under a cgroup that lets the process have few threads (a v1 pids limit,
// where the machine has one this test may make), the run starts as many as
// it may and answers; without asking first, the thread library would end
// the program when one could not start.
TEST(Threads, FewAllowedByAPidsLimitStillAnswer) {
  const std::string group = "/sys/fs/cgroup/pids/trees-test-" + std::to_string(getpid());
  if (access("/sys/fs/cgroup/pids/cgroup.procs", W_OK) != 0 || mkdir(group.c_str(), 0755) != 0) {
    GTEST_SKIP() << "no pids cgroup that this test may make";
  }
  std::ofstream(group + "/pids.max") << "3\n";  // the program and two threads
  std::mt19937 rng(23);
  TempDir d;
  d.write("tree.in", ShapeInput("random", 120000, 100, true, rng));
  const Left one = Threads(d, TREES_TULM_BIN, "--no-table tree.in out", 1);
  d.shell("rm -f out");
  // The leak checker of a sanitized build would want a thread more at exit.
  const Outcome r =
      d.run(TREES_TULM_BIN,
            "export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0; echo 0 >'" + group +
                "/cgroup.procs' &&",
            "-q --threads=8 --no-table tree.in out");
  rmdir(group.c_str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("out"), one.out);
}

}  // namespace
