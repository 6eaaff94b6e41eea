// tulm --stress and quellar --stress end to end, with programs of the
// suite's own that carry planted faults (planted.cpp, planted_quellar.cpp):
// right programs pass, each fault is found and shrunk to the smallest tree
// that shows it, no single shrinking step keeps it failing, the case is the
// same on one thread and eight, a SIGINT leaves no process and no folder (a
// SIGKILL no process), and a COMMAND that cannot be started is a usage error
// before any case.
// Needs: the built programs and the planted ones, a writable /tmp.
// Time: some seconds a search. Memory: the programs' runs.
#include "common/stress/stress.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/run_in_dir.h"

namespace {

const std::string kTulmBin = TREES_TULM_BIN;
const std::string kQuellarBin = TREES_QUELLAR_BIN;
const std::string kPlanted = TREES_PLANTED_BIN;
const std::string kPlantedQuellar = TREES_PLANTED_QUELLAR_BIN;

// A search run in d; its status and standard error.
// (prefix: shell text before it, in the same shell.)
Outcome SearchIn(const TempDir& d, const std::string& prog, const std::string& options,
                 const std::string& command, const std::string& prefix = "") {
  return d.run(prog,
               "TMPDIR='" + d.path() + "/tmp'; mkdir -p \"$TMPDIR\"; export TMPDIR; " + prefix,
               "--stress -q " + options + " -- " + command);
}

common::ParentList ListOf(const std::string& text) {
  std::istringstream in(text);
  common::ParentList l;
  in >> l.count >> l.param;
  for (int i = 1; i < l.count; ++i) {
    common::Pair p{};
    in >> p.parent >> p.child;
    l.pairs.push_back(p);
  }
  return l;
}

// Whether the planted program, run as fault says on list, still fails as
// the search judged the case: how it ends, or its answer against tulm's.
bool StillFails(const std::string& fault, const common::ParentList& list,
                const std::string& limit) {
  TempDir d;
  d.write("tulm.in", common::ListText(list));
  EXPECT_EQ(d.run(kTulmBin, "", "tulm.in expected.out").status, 0);
  const Outcome r = d.run("/usr/bin/timeout", limit, "-s KILL 5 " + kPlanted + " " + fault);
  if (r.status != 0) return true;
  return d.read("0-tulm.out") != d.read("expected.out");
}

// Processes whose command line holds word.
int Living(const std::string& word) {
  int count = 0;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      // (read by hand: a process that ends meanwhile fails the read)
      const int fd = open((std::string("/proc/") + e->d_name + "/cmdline").c_str(), O_RDONLY);
      if (fd < 0) continue;
      char buf[4096];
      const ssize_t got = read(fd, buf, sizeof buf);
      close(fd);
      const std::string line(buf, got > 0 ? static_cast<std::size_t>(got) : 0);
      if (line.find(word) != std::string::npos && line.find("--stress") == std::string::npos)
        ++count;
    }
    closedir(proc);
  }
  return count;
}

std::string Marker(const char* what) {
  return std::string("marker-") + what + "-" + std::to_string(getpid());
}

struct RightCommand {
  const char* name;
  std::string prog, options, command;
  std::string prefix;  // shell text before the search starts
};
void PrintTo(const RightCommand& c, std::ostream* os) { *os << c.name; }

class RightCommands : public testing::TestWithParam<RightCommand> {};

TEST_P(RightCommands, EveryRunAgreesAndNothingIsLeft) {
  const RightCommand& c = GetParam();
  TempDir d;
  const std::string mark = Marker(c.name);
  const Outcome r = SearchIn(d, c.prog, c.options, c.command + " " + mark, c.prefix);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(" agrees on "), std::string::npos) << r.err;
  EXPECT_EQ(d.read("tulm-case"), "<missing>");
  EXPECT_EQ(Size(d.file("tulm-case")), -1);
  EXPECT_EQ(Size(d.file("quellar-case")), -1);
  EXPECT_EQ(Living(mark), 0);
  d.shell("rmdir tmp");  // empty: every run's folder went
  EXPECT_EQ(Size(d.file("tmp")), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Stress, RightCommands,
    testing::Values(
        RightCommand{"file", kTulmBin, "--runs=600", kPlanted + " right", ""},
        RightCommand{"stdio", kTulmBin, "--runs=300 --nodes=1..12", kPlanted + " stdio", ""},
        RightCommand{"quirks", kTulmBin, "--runs=300 --quirks", kPlanted + " right", ""},
        RightCommand{"orphan", kTulmBin, "--runs=100", kPlanted + " orphan", ""},
        RightCommand{"stubborn", kTulmBin, "--runs=60 -T 15", kPlanted + " stubborn", ""},
        RightCommand{"tokens", kTulmBin, "--runs=300 --tokens", kPlanted + " unpadded", ""},
        // Signals ignored and a descriptor open when the search starts.
        RightCommand{"clean", kTulmBin, "--runs=200", kPlanted + " clean",
                     "trap '' INT TERM HUP PIPE QUIT USR1 XFSZ CHLD; exec 7</dev/null; "
                     "unset OMP_WAIT_POLICY;"},
        RightCommand{"quellar", kQuellarBin, "--runs=600", kPlantedQuellar + " right", ""}),
    [](const testing::TestParamInfo<RightCommand>& i) { return std::string(i.param.name); });

struct Planted {
  const char* fault;
  std::string options;
  int nodes;          // of the shrunk case
  const char* how;    // the line's words for the difference
  std::string limit;  // shell text that sets --memory's limit for a run by hand
};
void PrintTo(const Planted& c, std::ostream* os) { *os << c.fault; }

class Finds : public testing::TestWithParam<Planted> {};

TEST_P(Finds, TheSmallestTreeThatShowsIt) {
  const Planted& c = GetParam();
  TempDir d;
  const Outcome r = SearchIn(d, kTulmBin, c.options, kPlanted + " " + c.fault);
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string head = "tulm: " + kPlanted + " differs on a tree of " +
                           std::to_string(c.nodes) + (c.nodes == 1 ? " node" : " nodes") +
                           " (seed ";
  EXPECT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
  EXPECT_NE(r.err.find(c.how), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("; the case is in tulm-case/\n"), std::string::npos) << r.err;
  const common::ParentList list = ListOf(d.read("tulm-case/tulm.in"));
  EXPECT_EQ(list.count, c.nodes);
  EXPECT_TRUE(StillFails(c.fault, list, c.limit));
  common::Oracle o{};
  o.rules = common::kTulm;
  for (const common::ParentList& step : common::Shrinks(o, list, 1)) {
    EXPECT_FALSE(StillFails(c.fault, step, c.limit)) << common::ListText(step);
  }
  EXPECT_EQ(d.read("tulm-case/report.txt").compare(0, head.size(), head), 0);
  for (const char* f : {"expected.out", "found.out", "report.txt", "tree.dot"}) {
    EXPECT_NE(d.read(std::string("tulm-case/") + f), "<missing>") << f;
  }
  d.shell("rmdir tmp");
  EXPECT_EQ(Size(d.file("tmp")), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Stress, Finds,
    testing::Values(
        Planted{"wrong", "--nodes=20..30", 4, "node 1, size 1: expected '  3', found '  4'", ""},
        Planted{"crash", "--nodes=20..30", 5, "killed by SIGSEGV", ""},
        Planted{"hang", "--nodes=20..30 --timeout=0.3", 7, "no end within 0.3 s", ""},
        Planted{"endless", "--nodes=20..30", 3, "its answer runs past", ""},
        Planted{"unpadded", "--nodes=5..10", 1, "broken layout", ""},
        Planted{"inplace", "--nodes=10..30", 4, "node 1, size 3: expected '  1', found '  0'", ""},
        Planted{"hog", "--nodes=5..10 --memory=256", 1, "killed by SIG", "ulimit -v 262144;"}),
    [](const testing::TestParamInfo<Planted>& i) { return std::string(i.param.fault); });

TEST(Stress, TheSameCaseOnOneThreadAndEight) {
  for (const char* fault : {"wrong", "crash"}) {
    TempDir one, eight;
    const Outcome a =
        SearchIn(one, kTulmBin, "--nodes=15..30 -T 1 --seed=7", kPlanted + " " + fault);
    const Outcome b =
        SearchIn(eight, kTulmBin, "--nodes=15..30 -T 8 --seed=7", kPlanted + " " + fault);
    EXPECT_EQ(a.status, 1);
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(one.read("tulm-case/tulm.in"), eight.read("tulm-case/tulm.in"));
    EXPECT_EQ(one.read("tulm-case/report.txt"), eight.read("tulm-case/report.txt"));
  }
}

TEST(Stress, QuellarShrinksToo) {
  TempDir d;
  const Outcome r = SearchIn(d, kQuellarBin, "--nodes=10..20", kPlantedQuellar + " wrong");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("differs on a tree of 3 nodes"), std::string::npos) << r.err;
  EXPECT_EQ(ListOf(d.read("quellar-case/dravon.in")).count, 3);
  EXPECT_EQ(d.read("quellar-case/tree.dot"), "<missing>");
}

TEST(Stress, AnOlderCaseIsReplacedWhole) {
  TempDir d;
  d.shell("mkdir -p tulm-case && echo old > tulm-case/stale");
  EXPECT_EQ(SearchIn(d, kTulmBin, "", kPlanted + " wrong").status, 1);
  EXPECT_EQ(d.read("tulm-case/stale"), "<missing>");
  EXPECT_NE(d.read("tulm-case/tulm.in"), "<missing>");
  d.shell("echo old > tulm-case/stale");
  EXPECT_EQ(SearchIn(d, kTulmBin, "--runs=50", kPlanted + " right").status, 0);
  EXPECT_EQ(d.read("tulm-case/stale"), "old\n");  // left as it was
}

// A search ended by a signal while COMMANDs run.
struct Ending {
  const char* name;
  int sig;
  std::vector<std::string> options;  // the search's, before "--"
  const char* fault;                 // the planted program's
  long pauseMs;                      // the signal this long after the start
  int running;                       // COMMANDs alive before the signal; 0: some
  // The search ends them itself, says so, and leaves no folder; else (a
  // SIGKILL) the system ends them soon after it.
  bool caught;
};
void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class Signalled : public testing::TestWithParam<Ending> {};

TEST_P(Signalled, EveryCommandEnds) {
  const Ending& c = GetParam();
  TempDir d;
  d.shell("mkdir tmp");
  const std::string mark = Marker(c.name);
  Launch l;
  l.folder = d.path();
  l.argv = {kTulmBin, "--stress", "-q"};
  l.argv.insert(l.argv.end(), c.options.begin(), c.options.end());
  l.argv.insert(l.argv.end(), {"--", kPlanted, c.fault, mark});
  if (c.caught) l.err = ".stderr";
  l.env = {"TMPDIR=" + d.path() + "/tmp"};
  const pid_t pid = Start(l);
  timespec pause{c.pauseMs / 1000, c.pauseMs % 1000 * 1000000};
  nanosleep(&pause, nullptr);
  if (c.running > 0) {
    EXPECT_EQ(Living(mark), c.running);
  } else {
    EXPECT_GT(Living(mark), 0);
  }
  kill(pid, c.sig);
  const int status = Wait(pid);
  if (!c.caught) {
    for (int tries = 0; tries < 100 && Living(mark) > 0; ++tries) {
      timespec tick{0, 10000000};
      nanosleep(&tick, nullptr);
    }
    EXPECT_EQ(Living(mark), 0);
    return;
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
  const std::string err = d.read(".stderr");
  const std::string said = std::string("tulm: stopped by SIG") + sigabbrev_np(c.sig) + " after";
  EXPECT_EQ(err.compare(0, said.size(), said), 0) << err;
  EXPECT_EQ(Living(mark), 0);
  d.shell("rmdir tmp");
  EXPECT_EQ(Size(d.file("tmp")), -1);
  EXPECT_EQ(Size(d.file("tulm-case")), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Stress, Signalled,
    testing::Values(
        Ending{"sigint", SIGINT, {"--runs=1000000", "--nodes=20..30"}, "stubborn", 1500, 0, true},
        Ending{
            "sigkill", SIGKILL, {"--nodes=7", "--timeout=600", "-T", "4"}, "hang", 1000, 4, false}),
    [](const testing::TestParamInfo<Ending>& i) { return std::string(i.param.name); });

struct Unstartable {
  const char* name;
  std::string command, err;
};
void PrintTo(const Unstartable& c, std::ostream* os) { *os << c.name; }

class Refuses : public testing::TestWithParam<Unstartable> {};

TEST_P(Refuses, BeforeAnyCase) {
  const Unstartable& c = GetParam();
  TempDir d;
  d.shell("printf 'x' > plain && mkdir folder");
  const Outcome r = SearchIn(d, kTulmBin, "", c.command);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(Size(d.file("tulm-case")), -1);
  d.shell("rmdir tmp");
  EXPECT_EQ(Size(d.file("tmp")), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Stress, Refuses,
    testing::Values(
        Unstartable{"missing", "./nothing", "tulm: ./nothing: not found\n"},
        Unstartable{"path", "no-such-program-here",
                    "tulm: no-such-program-here: not found on PATH\n"},
        Unstartable{"plain", "./plain", "tulm: ./plain: is not executable\n"},
        Unstartable{"folder", "./folder", "tulm: ./folder: is a folder\n"},
        Unstartable{
            "none", "",
            "tulm: --stress needs -- COMMAND [ARG...]; usage: tulm --stress [--runs=N | "
            "--seconds=S] [--seed=S] [--nodes=LO..HI] [--param=LO..HI] [--shapes=LIST] [--quirks] "
            "[--timeout=SEC] [--memory=MIB] [--tokens] [--case=DIR] [-T N] -- COMMAND [ARG...]\n"}),
    [](const testing::TestParamInfo<Unstartable>& i) { return std::string(i.param.name); });

}  // namespace
