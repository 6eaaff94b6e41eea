// What the outputs hold however a run ends, both programs end to end in
// fresh folders: appending, a kill no program can catch, two runs at once,
// links, a folder that takes no new file, the mode bits, a signal behind a
// stalled pipe, and a memory limit set by a cgroup.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/run_in_dir.h"
#include "tests/shapes.h"

namespace {

// A path of `nodes` nodes: tulm's table is 3 n^2 bytes.
std::string Path(int nodes) { return ShapeInput("path", nodes, 1); }

void Pause(long ns) {
  timespec t{0, ns};
  nanosleep(&t, nullptr);
}

// Starts bin with args in folder d, every signal at its default, standard
// output going to out (a path opened with flags) unless out is empty, and
// standard error to /dev/null.
pid_t Start(const TempDir& d, const std::string& bin, const std::vector<std::string>& args,
            const std::string& out = "", int flags = O_WRONLY | O_CREAT | O_TRUNC) {
  Launch l;
  l.folder = d.path();
  l.argv = {bin};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.in.clear();
  l.out = out;
  l.outFlags = flags;
  l.err = "/dev/null";
  return Start(l);
}

// Waits until pid has written more than bytes (or ended), then sends sig.
// Returns the wait status.
int SignalAfter(pid_t pid, long long bytes, int sig) {
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Wrote(pid) > bytes) {
      kill(pid, sig);
      return Wait(pid);
    }
    Pause(200000);
  }
  return status;  // ended first
}

const Program kQuellar{QUELLAR_BIN, "dravon.in", "dravon.out"};
const Program kTulm{TULM_BIN, "tulm.in", "0-tulm.out"};

// Standard output opened for appending: the answer after what was there;
// a refusal or a signal leaves what was there, not a byte less or more.
TEST(Append, AnswerRefusalAndSignal) {
  TempDir d;
  d.write("small.in", "3 2 1 2 2 3");
  d.write("bad.in", "3 2 1 2");
  d.write("big.in", Path(18000));  // 972 MB of table
  d.write("log", "old\n");
  d.shell(std::string("'") + TULM_BIN + "' small.in - >>log; echo $? >status");
  EXPECT_EQ(d.read("status"), "0\n");
  EXPECT_EQ(d.read("log"), "old\n  1  1  0\n  2  1 IN\n  1 IN IN\n1\n");
  d.write("log", "old\n");
  d.shell(std::string("'") + QUELLAR_BIN + "' bad.in - >>log 2>/dev/null; echo $? >status");
  EXPECT_EQ(d.read("status"), "1\n");
  EXPECT_EQ(d.read("log"), "old\n");
  const int status = SignalAfter(Start(d, TULM_BIN, {"big.in", "-"}, "log", O_WRONLY | O_APPEND),
                                 20 << 20, SIGTERM);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(d.read("log"), "old\n");
}

// SIGKILL, which no program can catch, at a few points of a long run: the
// output holds nothing, an old answer is not half overwritten, and no
// temporary is left behind.
TEST(Kill, LeavesAnEmptyOutputAndNoTemporary) {
  for (long long after : {0LL, 5LL << 20, 100LL << 20}) {
    TempDir d;
    d.write("tulm.in", Path(18000));
    d.write("0-tulm.out", "old answer\n");
    const int status = SignalAfter(Start(d, TULM_BIN, {}), after, SIGKILL);
    SCOPED_TRACE("killed after " + std::to_string(after) + " bytes");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(Size(d.file("0-tulm.out")), 0);
    EXPECT_EQ(Names(d), (std::set<std::string>{"tulm.in", "0-tulm.out"}));
  }
}

// Two runs at once into one output: it holds one whole answer.
TEST(TwoRuns, LeaveOneWholeAnswer) {
  TempDir d;
  d.write("a.in", Path(3000));
  std::string star = "3000 1\n";
  for (int i = 2; i <= 3000; ++i) star += "1 " + std::to_string(i) + "\n";
  d.write("b.in", star);
  ASSERT_EQ(d.run(TULM_BIN, "", "a.in a.out").status, 0);
  ASSERT_EQ(d.run(TULM_BIN, "", "b.in b.out").status, 0);
  const std::string a = d.read("a.out"), b = d.read("b.out");
  for (int round = 0; round < 3; ++round) {
    const pid_t p = Start(d, TULM_BIN, {"a.in", "both.out"});
    const pid_t q = Start(d, TULM_BIN, {"b.in", "both.out"});
    const int sp = Wait(p), sq = Wait(q);
    EXPECT_TRUE(WIFEXITED(sp) && WEXITSTATUS(sp) == 0);
    EXPECT_TRUE(WIFEXITED(sq) && WEXITSTATUS(sq) == 0);
    const std::string got = d.read("both.out");
    EXPECT_TRUE(got == a || got == b) << "round " << round << ": " << got.size() << " bytes";
  }
}

// A symlink is followed: its target gets the answer and the link stays. A
// file with a second hard link is written in place: both names show the
// answer. The mode bits of an output are kept.
TEST(Links, SymlinkHardLinkAndMode) {
  TempDir d;
  d.write("dravon.in", "3 3 1 2 1 3");
  d.write("target", "old\n");
  d.shell("ln -s target link && touch hard && ln hard other && touch secret && chmod 600 secret");
  EXPECT_EQ(d.run(QUELLAR_BIN, "", "dravon.in link").status, 0);
  EXPECT_EQ(d.read("target"), "5\n");
  struct stat st {};
  ASSERT_EQ(lstat(d.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  struct stat before {
  }, after{};
  ASSERT_EQ(stat(d.file("hard").c_str(), &before), 0);
  EXPECT_EQ(d.run(QUELLAR_BIN, "", "dravon.in hard").status, 0);
  ASSERT_EQ(stat(d.file("hard").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(d.read("other"), "5\n");
  EXPECT_EQ(d.run(QUELLAR_BIN, "", "dravon.in secret").status, 0);
  ASSERT_EQ(stat(d.file("secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(d.read("secret"), "5\n");
}

// A folder that takes no new file: the run is refused and the output left
// as it was, since no temporary can stand beside it; through standard
// output, as the user then chooses, it is written in place. (As root,
// permissions do not stop a new file; an immutable folder does, where the
// file system has the attribute.)
TEST(Links, FolderThatTakesNoNewFile) {
  TempDir d;
  d.shell("mkdir ro && echo old >ro/dravon.out");
  d.write("dravon.in", "3 3 1 2 1 3");
  const bool root = geteuid() == 0;
  if (root) {
    if (Shell(".", "chattr +i '" + d.file("ro") + "' 2>/dev/null") != 0) {
      GTEST_SKIP() << "running as root on a file system without immutable folders";
    }
  } else {
    d.shell("chmod 555 ro");
  }
  Outcome refused = d.run(QUELLAR_BIN, "", "dravon.in ro/dravon.out");
  const std::string old = d.read("ro/dravon.out");
  Outcome chosen = d.run(QUELLAR_BIN, "", "dravon.in - >ro/dravon.out");
  Shell(".", "chattr -i '" + d.file("ro") + "' 2>/dev/null; chmod 755 '" + d.file("ro") + "'");
  char real[PATH_MAX];
  ASSERT_NE(realpath(d.file("ro").c_str(), real), nullptr);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quellar: ro/dravon.out: cannot make a temporary file in " +
                             std::string(real) + ": " + (root ? "Operation not permitted" : "Permission denied") + "\n");
  EXPECT_EQ(old, "old\n");
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(d.read("ro/dravon.out"), "5\n");
  EXPECT_EQ(Names(d), (std::set<std::string>{"dravon.in", "ro"}));
}

// SIGTERM while a write waits on a pipe whose reader has stalled: the run
// ends within a second, by that signal.
TEST(Signals, EndPromptlyBehindAStalledPipe) {
  TempDir d;
  d.write("tulm.in", Path(3000));  // 27 MB of table: far more than a pipe holds
  d.shell("mkfifo stalled");
  Launch stall;  // opens the FIFO and never reads
  stall.folder = d.path();
  stall.argv = {"/bin/sleep", "1000"};
  stall.in = "stalled";
  const pid_t reader = Start(stall);
  const pid_t p = Start(d, TULM_BIN, {"tulm.in", "-"}, d.file("stalled"), O_WRONLY);
  Pause(300000000);  // time to fill the pipe and block in a write
  timespec t0{}, t1{};
  clock_gettime(CLOCK_MONOTONIC, &t0);
  kill(p, SIGTERM);
  const int status = Wait(p);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  kill(reader, SIGKILL);
  Wait(reader);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_LT((t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9, 1.0);
}

// Help and version that cannot be written are a failure, said on standard error.
TEST(Help, UnwritableIsAFailure) {
  TempDir d;
  for (std::string bin : {QUELLAR_BIN, TULM_BIN}) {
    const std::string name = bin.substr(bin.rfind('/') + 1);
    d.shell("'" + bin + "' -h >/dev/full 2>err; echo $? >status");
    EXPECT_EQ(d.read("status"), "1\n");
    EXPECT_EQ(d.read("err"), name + ": -: cannot write: No space left on device\n");
    d.shell("'" + bin + "' --version >&- 2>err; echo $? >status");
    EXPECT_EQ(d.read("status"), "1\n");
    EXPECT_EQ(d.read("err"), name + ": -: cannot write: Bad file descriptor\n");
  }
}

// A memory cgroup that leaves too little room: the run is refused, not
// killed, whether the tables are sized at the end of the file or the first
// pair names a node far past the others. Needs a cgroup the test may make
// (as root, cgroup v1 or v2).
struct Tight {
  const char* name;
  const char* bin;
  const char* in;
  const char* out;
  std::string text;
  const char* says;  // the refusal, up to the end of the figure
};

class Memory : public ::testing::TestWithParam<Tight> {};

std::string TightName(const testing::TestParamInfo<Tight>& info) { return info.param.name; }
void PrintTo(const Tight& c, std::ostream* os) { *os << c.name; }

TEST_P(Memory, CgroupLimitIsARefusal) {
  const Tight& c = GetParam();
  std::string base;
  bool v2 = false;
  for (const char* dir : {"/sys/fs/cgroup/memory", "/sys/fs/cgroup"}) {
    if (access((std::string(dir) + "/memory.limit_in_bytes").c_str(), W_OK) == 0 ||
        access((std::string(dir) + "/cgroup.subtree_control").c_str(), W_OK) == 0) {
      base = dir;
      v2 = access((std::string(dir) + "/cgroup.subtree_control").c_str(), F_OK) == 0;
      break;
    }
  }
  const std::string group = base + "/trees-test-" + std::to_string(getpid());
  if (base.empty() || mkdir(group.c_str(), 0755) != 0) {
    GTEST_SKIP() << "no memory cgroup that this test may make";
  }
  const std::string limit = group + (v2 ? "/memory.max" : "/memory.limit_in_bytes");
  std::ofstream put(limit);
  put << "40000000\n";
  put.close();
  const bool set = !put.fail();
  TempDir d;
  d.write(c.in, c.text);
  d.write(c.out, "old\n");
  Outcome r;
  if (set) {
    // "0" moves the writing shell itself; the file-size limit keeps a run
    // that does not see the limit from writing its 3 TB table.
    r = d.run(c.bin, "ulimit -f 100000; echo 0 >'" + group + "/cgroup.procs' &&");
  }
  rmdir(group.c_str());
  if (!set) GTEST_SKIP() << "cannot set a limit on " << group;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
  EXPECT_EQ(d.read(c.out), "");
}

INSTANTIATE_TEST_SUITE_P(
    Both, Memory,
    ::testing::Values(Tight{"TulmMillionNodePath", TULM_BIN, "tulm.in", "0-tulm.out",
                            Path(1000000),  // tables of some 46 MiB
                            "tulm: tulm.in: the tables need 45.8 MiB of memory and "},
                      Tight{"TulmHighNodeFirst", TULM_BIN, "tulm.in", "0-tulm.out",
                            "20000000 1\n20000000 2\n",
                            "tulm: tulm.in: the tables need 915.6 MiB of memory and "},
                      Tight{"QuellarHighNodeFirst", QUELLAR_BIN, "dravon.in", "dravon.out",
                            "20000000 3\n1 20000000\n",
                            "quellar: dravon.in: the tables need 915.6 MiB of memory and "}),
    TightName);

}  // namespace
