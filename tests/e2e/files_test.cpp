// What the outputs hold however a run ends, both programs end to end in
// fresh folders: appending, a kill no program can catch, two runs at once,
// links, a folder that takes no new file, the mode bits, a signal behind a
// stalled pipe, --sync seen under strace, too few descriptors, no inode
// left, runs at once on a file written in place, memory limits set by a
// cgroup, and --generate's bytes out of the page cache where room is tight.
// Needs: the built programs, a writable /tmp; root and cgroups for some
// (skipped without). Time: seconds. Memory: the runs', and a generated file
// of some 30 MB.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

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

const Binary kQuellar{TREES_QUELLAR_BIN, "dravon.in", "dravon.out"};
const Binary kTulm{TREES_TULM_BIN, "tulm.in", "0-tulm.out"};

// Standard output opened for appending: the answer after what was there;
// a refusal or a signal leaves what was there, not a byte less or more.
TEST(Append, AddsTheAnswerOrNothing) {
  TempDir d;
  d.write("small.in", "3 2 1 2 2 3");
  d.write("bad.in", "3 2 1 2");
  d.write("big.in", Path(18000));  // 972 MB of table
  d.write("log", "old\n");
  d.shell(std::string("'") + TREES_TULM_BIN + "' small.in - >>log; echo $? >status");
  EXPECT_EQ(d.read("status"), "0\n");
  EXPECT_EQ(d.read("log"), "old\n  1  1  0\n  2  1 IN\n  1 IN IN\n1\n");
  d.write("log", "old\n");
  d.shell(std::string("'") + TREES_QUELLAR_BIN + "' bad.in - >>log 2>/dev/null; echo $? >status");
  EXPECT_EQ(d.read("status"), "1\n");
  EXPECT_EQ(d.read("log"), "old\n");
  const int status = SignalAfter(
      Start(d, TREES_TULM_BIN, {"big.in", "-"}, "log", O_WRONLY | O_APPEND), 20 << 20, SIGTERM);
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
    const int status = SignalAfter(Start(d, TREES_TULM_BIN, {}), after, SIGKILL);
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
  ASSERT_EQ(d.run(TREES_TULM_BIN, "", "a.in a.out").status, 0);
  ASSERT_EQ(d.run(TREES_TULM_BIN, "", "b.in b.out").status, 0);
  const std::string a = d.read("a.out"), b = d.read("b.out");
  for (int round = 0; round < 3; ++round) {
    const pid_t p = Start(d, TREES_TULM_BIN, {"a.in", "both.out"});
    const pid_t q = Start(d, TREES_TULM_BIN, {"b.in", "both.out"});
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
TEST(Links, EveryNameGetsTheAnswer) {
  TempDir d;
  d.write("dravon.in", "3 3 1 2 1 3");
  d.write("target", "old\n");
  d.shell("ln -s target link && touch hard && ln hard other && touch secret && chmod 600 secret");
  EXPECT_EQ(d.run(TREES_QUELLAR_BIN, "", "dravon.in link").status, 0);
  EXPECT_EQ(d.read("target"), "5\n");
  struct stat st {};
  ASSERT_EQ(lstat(d.file("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  struct stat before {
  }, after{};
  ASSERT_EQ(stat(d.file("hard").c_str(), &before), 0);
  EXPECT_EQ(d.run(TREES_QUELLAR_BIN, "", "dravon.in hard").status, 0);
  ASSERT_EQ(stat(d.file("hard").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(d.read("other"), "5\n");
  EXPECT_EQ(d.run(TREES_QUELLAR_BIN, "", "dravon.in secret").status, 0);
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
  Outcome refused = d.run(TREES_QUELLAR_BIN, "", "dravon.in ro/dravon.out");
  const std::string old = d.read("ro/dravon.out");
  Outcome chosen = d.run(TREES_QUELLAR_BIN, "", "dravon.in - >ro/dravon.out");
  Shell(".", "chattr -i '" + d.file("ro") + "' 2>/dev/null; chmod 755 '" + d.file("ro") + "'");
  char real[PATH_MAX];
  ASSERT_NE(realpath(d.file("ro").c_str(), real), nullptr);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quellar: ro/dravon.out: cannot make a temporary file in " +
                             std::string(real) + ": " +
                             (root ? "Operation not permitted" : "Permission denied") + "\n");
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
  const pid_t p = Start(d, TREES_TULM_BIN, {"tulm.in", "-"}, d.file("stalled"), O_WRONLY);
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

// The inode number of the file at path; 0 when there is none.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The lines of a trace that strace wrote.
struct Trace {
  std::vector<std::string> lines;
};

// Where the first line of t from `from` on holds every one of the words
// (-1 for none).
int Find(const Trace& t, const std::vector<std::string>& words, int from = 0) {
  for (int i = std::max(from, 0); i < static_cast<int>(t.lines.size()); ++i) {
    bool all = true;
    for (const std::string& w : words) all = all && t.lines[i].find(w) != std::string::npos;
    if (all) return i;
  }
  return -1;
}

// The descriptor a call returned on line i ("... = 5").
std::string Result(const Trace& t, int i) {
  if (i < 0) return "<none>";
  return t.lines[i].substr(t.lines[i].rfind("= ") + 2);
}

// --sync under strace: a temporary is flushed before it is renamed over the
// output and its folder after; an output with two links (written in place)
// is flushed before the run ends; without --sync nothing is flushed.
TEST(Sync, FlushesAroundTheRename) {
  if (Shell(".", "strace -f -qq -o /dev/null /bin/true 2>/dev/null") != 0) {
    GTEST_SKIP() << "strace is missing or may not trace here";
  }
  struct SyncRun {
    const char* name;
    const char* bin;
    const char* options;
    bool linked;  // the output has a second hard link
  };
  for (const SyncRun& w : {SyncRun{"quellar", TREES_QUELLAR_BIN, "--sync", false},
                           SyncRun{"tulm", TREES_TULM_BIN, "--sync", false},
                           SyncRun{"tulm in place", TREES_TULM_BIN, "--sync", true},
                           SyncRun{"quellar without --sync", TREES_QUELLAR_BIN, "", false}}) {
    SCOPED_TRACE(w.name);
    TempDir d;
    d.write("in", std::string(w.bin) == TREES_TULM_BIN ? Path(300) : "3 3 1 2 1 3");
    d.write("out", "old\n");
    if (w.linked) d.shell("ln out other");
    // The leak checker of a sanitized build cannot work under ptrace.
    Outcome r = d.run("/usr/bin/env", "",
                      std::string("ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o trace -e "
                                  "trace=openat,open,fsync,rename,renameat,renameat2,linkat '") +
                          w.bin + "' " + w.options + " in out");
    ASSERT_EQ(r.status, 0) << r.err;
    Trace t;
    std::istringstream text(d.read("trace"));
    for (std::string line; std::getline(text, line);) t.lines.push_back(line);
    const int flushed = Find(t, {"fsync("});
    if (std::string(w.options).empty()) {
      EXPECT_EQ(flushed, -1) << t.lines[flushed];
    } else if (w.linked) {
      const std::string fd = Result(t, Find(t, {"\"out\", O_WRONLY|O_CREAT|O_CLOEXEC"}));
      EXPECT_GE(Find(t, {"fsync(" + fd + ")"}), 0) << "no fsync of descriptor " << fd;
      EXPECT_EQ(Find(t, {"rename"}), -1);
    } else {
      const std::string tmp = Result(t, Find(t, {"O_TMPFILE"}));
      const std::string folder = Result(t, Find(t, {"O_DIRECTORY"}));
      const int sync = Find(t, {"fsync(" + tmp + ")"});
      const int rename = Find(t, {"rename", "/out\""});
      const int after = Find(t, {"fsync(" + folder + ")"}, rename);
      EXPECT_GE(sync, 0) << "no fsync of the temporary, descriptor " << tmp;
      EXPECT_GT(rename, sync);
      EXPECT_GT(after, rename) << "no fsync of the folder, descriptor " << folder;
    }
    EXPECT_EQ(Names(d),
              (std::set<std::string>(w.linked ? std::set<std::string>{"in", "out", "other", "trace"}
                                              : std::set<std::string>{"in", "out", "trace"})));
  }
}

// A small tmpfs mounted for a test, unmounted at the end; `why` tells why
// there is none.
struct Tmpfs {
  explicit Tmpfs(const std::string& folder, const std::string& options) : dir(folder) {
    if (geteuid() != 0) {
      why = "mounting a tmpfs needs root";
    } else if (Shell(".", "mount -t tmpfs -o " + options + " tmpfs '" + dir + "' 2>/dev/null") !=
               0) {
      why = "this machine does not let the test mount a tmpfs";
    }
  }
  ~Tmpfs() {
    if (why.empty()) Shell(".", "umount '" + dir + "'");
  }
  std::string dir, why;
};

// What runs short, for each program: a program's input in a fresh folder,
// and its answer there.
class Scarce : public testing::TestWithParam<Binary> {};

std::string ProgramName(const testing::TestParamInfo<Binary>& info) {
  return std::string(info.param.bin) == TREES_TULM_BIN ? "tulm" : "quellar";
}

// Writes p's input (for tulm a path of tulmNodes nodes) into d and runs p
// there: its answer.
std::string AnswerIn(const TempDir& d, const Binary& p, int tulmNodes) {
  d.write(p.in, std::string(p.bin) == TREES_TULM_BIN ? Path(tulmNodes) : "3 3 1 2 1 3");
  EXPECT_EQ(d.run(p.bin).status, 0);
  return d.read(p.out);
}

// Too few descriptors: at every limit a run answers through a temporary
// (the output's inode changes: never written in place), or is refused with
// the output as it was or empty. One limit leaves no descriptor for the
// temporary, and says so.
TEST_P(Scarce, FewDescriptorsAnswerOrRefuse) {
  const Binary& p = GetParam();
  TempDir d;
  const std::string answer = AnswerIn(d, p, 3000);
  bool named = false;
  for (int fds = 4; fds <= 14; ++fds) {
    SCOPED_TRACE(std::string(p.bin) + " under ulimit -n " + std::to_string(fds));
    d.write(p.out, "old\n");
    const ino_t before = Inode(d.file(p.out));
    Outcome r = d.run(p.bin, "ulimit -n " + std::to_string(fds) + ";");
    const std::string got = d.read(p.out);
    if (r.status == 127) {  // the loader found no descriptor for a library
      EXPECT_EQ(got, "old\n");
    } else if (r.status == 0) {
      EXPECT_EQ(got.size(), answer.size());
      EXPECT_TRUE(got == answer);
      EXPECT_NE(Inode(d.file(p.out)), before);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(got == "old\n" || got.empty()) << got.size() << " bytes";
    }
    named = named || (r.err.find(": cannot make a temporary file in ") != std::string::npos &&
                      r.err.find(": Too many open files\n") != std::string::npos);
    EXPECT_EQ(Names(d), (std::set<std::string>{p.in, p.out}));
  }
  EXPECT_TRUE(named) << "no limit left the temporary without a descriptor";
}

// No inode left on the output's file system: no temporary can be made, so
// the run is refused and the output left as it was; a new output cannot be
// made at all; through standard output, as the user chooses, the answer is
// written in place.
TEST_P(Scarce, NoInodeLeavesTheOutputAsItWas) {
  const Binary& p = GetParam();
  TempDir d;
  const std::string answer = AnswerIn(d, p, 200);
  d.shell("mkdir full");
  Tmpfs m(d.file("full"), "size=1m,nr_inodes=8");
  if (!m.why.empty()) GTEST_SKIP() << m.why;
  d.write("full/out", "old\n");
  d.shell("i=0; while touch full/f$i 2>/dev/null; do i=$((i+1)); done");
  const std::string name = std::string(p.bin) == TREES_TULM_BIN ? "tulm" : "quellar";
  char real[PATH_MAX];
  ASSERT_NE(realpath(d.file("full").c_str(), real), nullptr);
  Outcome r = d.run(p.bin, "", std::string(p.in) + " full/out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, name + ": full/out: cannot make a temporary file in " + real +
                       ": No space left on device\n");
  EXPECT_EQ(d.read("full/out"), "old\n");
  r = d.run(p.bin, "", std::string(p.in) + " full/new");
  EXPECT_EQ(r.err, name + ": full/new: cannot open for writing: No space left on device\n");
  r = d.run(p.bin, "", std::string(p.in) + " - >full/out");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(d.read("full/out") == answer);
}

INSTANTIATE_TEST_SUITE_P(Both, Scarce, testing::Values(kQuellar, kTulm), ProgramName);

// Eight runs at once on an output with two hard links (written in place):
// each waits for the one before, and the file, under both names, is one
// whole answer. Each run reads its tree from a FIFO, fed once all have
// started, so that all come to their output at once.
TEST(Locks, EightRunsOnAnOutputWithTwoLinks) {
  TempDir d;
  std::vector<std::string> trees, answers;
  for (int i = 0; i < 8; ++i) {
    trees.push_back(ShapeInput(i % 2 ? "path" : "star", 1500 + 50 * i, 7));  // under 64 KiB
    d.write("tree", trees.back());
    ASSERT_EQ(d.run(TREES_TULM_BIN, "", "tree answer").status, 0);
    answers.push_back(d.read("answer"));
  }
  d.shell("touch out && ln out other");
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> runs;
    for (std::size_t i = 0; i < trees.size(); ++i) {
      const std::string fifo = "fifo" + std::to_string(i);
      d.shell("rm -f " + fifo + " && mkfifo " + fifo);
      runs.push_back(Start(d, TREES_TULM_BIN, {fifo, "out"}));
    }
    for (std::size_t i = 0; i < trees.size(); ++i) {
      const int fd = open(d.file("fifo" + std::to_string(i)).c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(write(fd, trees[i].data(), trees[i].size()), static_cast<ssize_t>(trees[i].size()));
      close(fd);
    }
    for (pid_t p : runs) {
      const int status = Wait(p);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string got = d.read("out");
    EXPECT_TRUE(std::find(answers.begin(), answers.end(), got) != answers.end())
        << "round " << round << ": " << got.size() << " bytes, none of the answers";
    EXPECT_EQ(Inode(d.file("out")), Inode(d.file("other")));
  }
}

// A lock held by another process on an output written in place: the run
// waits, the output untouched, and answers once the lock goes; so does a
// run that appends to standard output.
TEST(Locks, WaitingTouchesNothing) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append ? ">>" : "two links");
    TempDir d;
    d.write("dravon.in", "3 3 1 2 1 3");
    d.write("out", "old\n");
    d.shell("ln out other");
    const int held =
        open(d.file("out").c_str(), O_RDONLY | O_CLOEXEC);  // the run must not share it
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const pid_t p =
        append ? Start(d, TREES_QUELLAR_BIN, {"dravon.in", "-"}, "out", O_WRONLY | O_APPEND)
               : Start(d, TREES_QUELLAR_BIN, {"dravon.in", "out"});
    Pause(300000000);
    int status = 0;
    EXPECT_EQ(waitpid(p, &status, WNOHANG), 0) << "the run did not wait";
    EXPECT_EQ(d.read("other"), "old\n");
    close(held);
    status = Wait(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(d.read("other"), append ? "old\n5\n" : "5\n");
  }
}

// A run that flock(1) serializes on its own output (the lock held through a
// descriptor the run inherits) goes on at once.
TEST(Locks, ARunUnderFlockOfItsOutputGoesOn) {
  if (Shell(".", "command -v flock >/dev/null && command -v timeout >/dev/null") != 0) {
    GTEST_SKIP() << "flock(1) or timeout(1) is missing";
  }
  TempDir d;
  d.write("dravon.in", "3 3 1 2 1 3");
  d.shell("touch out && ln out other");
  d.shell(std::string("timeout 20 flock out '") + TREES_QUELLAR_BIN +
          "' dravon.in out; echo $? >status");
  EXPECT_EQ(d.read("status"), "0\n");
  EXPECT_EQ(d.read("other"), "5\n");
}

// Two runs whose table and piece files, each with two links, are the other
// run's piece and table: both take their locks in one order, and both end.
TEST(Locks, TwoRunsNeverWaitForEachOther) {
  TempDir d;
  d.write("a.in", ShapeInput("path", 600, 5));
  d.write("b.in", ShapeInput("star", 700, 5));
  d.shell("touch x y && ln x x2 && ln y y2");
  for (int round = 0; round < 4; ++round) {
    const int held = open(d.file(round % 2 ? "y" : "x").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::vector<pid_t> runs = {Start(d, TREES_TULM_BIN, {"a.in", "x", "--piece=y"}),
                               Start(d, TREES_TULM_BIN, {"b.in", "y", "--piece=x"})};
    Pause(200000000);
    close(held);
    int left = 2, status = 0;
    for (int waited = 0; left > 0 && waited < 200; ++waited) {
      for (pid_t& p : runs) {
        if (p > 0 && waitpid(p, &status, WNOHANG) == p) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
          p = 0;
          --left;
        }
      }
      Pause(100000000);
    }
    EXPECT_EQ(left, 0) << "round " << round << ": the runs wait for each other";
    for (pid_t p : runs) {
      if (p > 0) {
        kill(p, SIGKILL);
        Wait(p);
      }
    }
    if (left > 0) return;
  }
}

// Help and version that cannot be written are a failure, said on standard error.
TEST(Help, UnwritableIsAFailure) {
  TempDir d;
  for (std::string bin : {TREES_QUELLAR_BIN, TREES_TULM_BIN}) {
    const std::string name = bin.substr(bin.rfind('/') + 1);
    d.shell("'" + bin + "' -h >/dev/full 2>err; echo $? >status");
    EXPECT_EQ(d.read("status"), "1\n");
    EXPECT_EQ(d.read("err"), name + ": -: cannot write: No space left on device\n");
    d.shell("'" + bin + "' --version >&- 2>err; echo $? >status");
    EXPECT_EQ(d.read("status"), "1\n");
    EXPECT_EQ(d.read("err"), name + ": -: cannot write: Bad file descriptor\n");
  }
}

// A memory cgroup for the runs of one test, limited to bytes: in cgroup v1 a
// child of the test's own group (which limits it too), in v2 one under the
// root; removed at the end. `why` says why there is none (a cgroup the test
// may make needs root).
struct MemoryGroup {
  explicit MemoryGroup(long long bytes) {
    std::string own;
    std::ifstream self("/proc/self/cgroup");
    for (std::string line; std::getline(self, line);) {
      const std::size_t at = line.find(":memory:");
      if (at != std::string::npos) own = line.substr(at + 8);
    }
    const std::string v1 = "/sys/fs/cgroup/memory" + (own == "/" ? "" : own);
    const bool v2 = own.empty() && access("/sys/fs/cgroup/cgroup.subtree_control", W_OK) == 0;
    const std::string base = v2 ? "/sys/fs/cgroup" : v1;
    path = base + "/trees-test-" + std::to_string(getpid()) + "-" + std::to_string(bytes);
    if (!v2 && access((v1 + "/memory.limit_in_bytes").c_str(), W_OK) != 0) {
      why = "no memory cgroup that this test may make";
    } else if (mkdir(path.c_str(), 0755) != 0) {
      why = "cannot make " + path;
    } else {
      std::ofstream put(path + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
      put << bytes << "\n";
      put.close();
      if (put.fail()) why = "cannot set a limit on " + path;
    }
    if (!why.empty()) rmdir(path.c_str());
  }
  ~MemoryGroup() {
    if (why.empty()) rmdir(path.c_str());
  }
  std::string path, why;
};

// Shell text run before the program: the shell moves itself into g ("0"),
// and a file-size limit keeps a run that does not see the limit from writing
// a table of terabytes.
std::string EnterGroup(const MemoryGroup& g) {
  return "ulimit -f 100000; echo 0 >'" + g.path + "/cgroup.procs' &&";
}

// A memory limit that leaves too little room: the run is refused, not
// killed, whether the tables are sized at the end of the file or the first
// pair names a node far past the others, and however small the need (down
// to what a program needs to start: 1 MiB is safe for both).
struct Tight {
  const char* name;
  const char* bin;
  const char* in;
  const char* out;
  std::string text;
  long long limit;
  const char* says;  // the refusal, up to the end of the figure
};

class Memory : public ::testing::TestWithParam<Tight> {};

std::string TightName(const testing::TestParamInfo<Tight>& info) { return info.param.name; }
void PrintTo(const Tight& c, std::ostream* os) { *os << c.name; }

TEST_P(Memory, CgroupLimitIsARefusal) {
  const Tight& c = GetParam();
  if (kSanitized && c.limit < (8 << 20)) GTEST_SKIP() << "the sanitizers alone need more memory";
  MemoryGroup g(c.limit);
  if (!g.why.empty()) GTEST_SKIP() << g.why;
  TempDir d;
  d.write(c.in, c.text);
  d.write(c.out, "old\n");
  Outcome r = d.run(c.bin, EnterGroup(g));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
  EXPECT_EQ(d.read(c.out), "");
}

std::string Random(int nodes, int param) {
  std::mt19937 rng(7);
  return ShapeInput("random", nodes, param, true, rng);
}

INSTANTIATE_TEST_SUITE_P(
    Both, Memory,
    ::testing::Values(Tight{"TulmMillionNodePath", TREES_TULM_BIN, "tulm.in", "0-tulm.out",
                            Path(1000000),  // tables of some 46 MiB
                            40000000, "tulm: tulm.in: the tables need 45.8 MiB of memory and "},
                      Tight{"TulmHighNodeFirst", TREES_TULM_BIN, "tulm.in", "0-tulm.out",
                            "20000000 1\n20000000 2\n", 40000000,
                            "tulm: tulm.in: the tables need 915.6 MiB of memory and "},
                      Tight{"QuellarHighNodeFirst", TREES_QUELLAR_BIN, "dravon.in", "dravon.out",
                            "20000000 3\n1 20000000\n", 40000000,
                            "quellar: dravon.in: the tables need 915.6 MiB of memory and "},
                      Tight{"TulmTableUnderTwoAndAHalfMiB", TREES_TULM_BIN, "tulm.in", "0-tulm.out",
                            Path(20000), 5 << 19, "tulm: tulm.in: the table"},
                      Tight{"QuellarUnderHalfAMiB", TREES_QUELLAR_BIN, "dravon.in", "dravon.out",
                            Random(10000, 10000), 1 << 19, "quellar: dravon.in: the tables need "}),
    TightName);

// Limits from 1 MiB up: every run answers (the whole answer) or is refused
// for memory (an empty output); none is killed.
TEST(MemoryLimits, EveryLimitEndsInAnAnswerOrARefusal) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers alone need more memory";
  struct LimitedRun {
    Binary p;
    std::string text;
    const char* options;
  };
  for (const LimitedRun& run :
       {LimitedRun{kQuellar, Random(10000, 10000), ""}, LimitedRun{kTulm, Random(3000, 30), ""},
        LimitedRun{kTulm, Random(20000, 300), "--no-table"}}) {
    TempDir d;
    d.write(run.p.in, run.text);
    const std::string args = std::string(run.options) + " " + run.p.in + " " + run.p.out;
    ASSERT_EQ(d.run(run.p.bin, "", args).status, 0);
    const std::string answer = d.read(run.p.out);
    for (int tenths : {10, 12, 15, 20, 25, 30, 40, 50, 60, 80, 120, 160}) {
      MemoryGroup g(tenths * (1LL << 20) / 10);
      if (!g.why.empty()) GTEST_SKIP() << g.why;
      SCOPED_TRACE(std::string(run.p.bin) + " " + args + " under " + std::to_string(tenths / 10.0) +
                   " MiB");
      d.write(run.p.out, "old\n");
      Outcome r = d.run(run.p.bin, EnterGroup(g), args);
      if (r.status == 0) {
        EXPECT_TRUE(d.read(run.p.out) == answer);
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(" of memory and "), std::string::npos) << r.err;
        EXPECT_EQ(d.read(run.p.out), "");
      }
    }
  }
}

// Runs under limits from just below their peaks to some 1.3 times them, in
// steps of 0.2 MiB near the peak: each answers (its answer and piece those
// of a run with room) or is refused, and none is killed. Each of these was
// once killed within a few tenths of a MiB above its peak: the piece walked
// down from the rows the merge keeps (a peak of 31.5 MiB).
TEST(MemoryLimits, NearThePeakIsNoKill) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers alone need more memory";
  struct NearPeak {
    const char* shape;
    int nodes, param;
    const char* options;
    const char* out;          // the output: /dev/null for a table of 300 MB
    std::vector<int> tenths;  // the limits, in tenths of a MiB
  };
  const std::vector<int> million = {306, 308, 310, 312, 314, 316, 318, 320,
                                    322, 324, 330, 340, 360, 380, 410};
  for (const NearPeak& c : {NearPeak{"path", 1000000, 500000, "--no-table --piece=p", "out", million}}) {
    std::mt19937 rng(3);
    TempDir d;
    d.write("tulm.in", ShapeInput(c.shape, c.nodes, c.param, true, rng));
    const std::string args = std::string(c.options) + " tulm.in " + c.out;
    const bool kept = std::string(c.out) == "out", drawn = std::string(c.options).find("--piece") != std::string::npos;
    ASSERT_EQ(d.run(TREES_TULM_BIN, "", args).status, 0);
    const std::string answer = kept ? d.read("out") : "", piece = drawn ? d.read("p") : "";
    for (int tenths : c.tenths) {
      MemoryGroup g(tenths * (1LL << 20) / 10);
      if (!g.why.empty()) GTEST_SKIP() << g.why;
      SCOPED_TRACE(std::string(c.shape) + " " + args + " under " + std::to_string(tenths / 10.0) +
                   " MiB");
      d.shell("rm -f out p");
      Outcome r = d.run(TREES_TULM_BIN, EnterGroup(g), args);
      if (r.status == 0) {
        if (kept) {
          EXPECT_TRUE(d.read("out") == answer);
        }
        if (drawn) {
          EXPECT_TRUE(d.read("p") == piece);
        }
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(" of memory and "), std::string::npos) << r.err;
      }
    }
  }
}

// The share of the file at path that the page cache holds; -1 when it cannot
// be told (a file system that keeps no file apart from its cache, tmpfs,
// says so too).
double CachedShare(const std::string& path) {
  struct statfs fs {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const off_t size = Size(path);
  if (fd < 0 || size <= 0 || fstatfs(fd, &fs) != 0 || fs.f_type == TMPFS_MAGIC) {
    if (fd >= 0) close(fd);
    return -1;
  }
  void* map = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return -1;
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> in((static_cast<std::size_t>(size) + page - 1) / page);
  const bool told = mincore(map, static_cast<std::size_t>(size), in.data()) == 0;
  munmap(map, static_cast<std::size_t>(size));
  if (!told) return -1;
  std::size_t cached = 0;
  for (unsigned char c : in) cached += c & 1;
  return static_cast<double>(cached) / static_cast<double>(in.size());
}

// Where the room is tight (less than 256 MiB, here under ulimit -v),
// --generate's bytes leave the page cache as they are written, into a named
// output, standard output written in place and standard output appended to,
// and they are the bytes of a run with room.
TEST(TightRoom, GeneratedBytesLeaveThePageCache) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  TempDir d;
  const std::string run = "'" + std::string(TREES_TULM_BIN) + "' --generate=random --nodes=2000000";
  d.shell(run + " roomy.txt");
  const std::string roomy = d.read("roomy.txt");
  ASSERT_GT(roomy.size(), 20u << 20);
  for (const char* to : {" named.txt", " >inplace.txt", " >>append.txt"}) {
    const std::string name = std::string(to).substr(std::string(to).find_first_not_of(" >"));
    SCOPED_TRACE(name);
    d.shell("ulimit -v 250000; " + run + " -T 4" + to);  // four stacks fit in the limit anywhere
    const double cached = CachedShare(d.file(name));     // before the file is read back
    EXPECT_TRUE(d.read(name) == roomy);
    if (cached < 0) GTEST_SKIP() << "the page cache cannot be told apart from the file here";
    EXPECT_LT(cached, 0.05);
  }
}

}  // namespace
