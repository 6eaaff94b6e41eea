// Both built programs as command-line tools, run in fresh folders: help and
// version, usage errors, named files and the standard streams, the same file
// as input and output, write failures, and runs ended by signals.
// Needs: the built programs, a writable /tmp. Time: seconds. Memory: the
// runs'.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"
#include "testkit/tulm_nine.h"

namespace {

// A program, its default files, a small input and its answer.
struct Tool {
  const char* name;
  Binary p;
  std::string in, answer;
};

const Tool kTools[] = {
    {"quellar", {TREES_QUELLAR_BIN, "dravon.in", "dravon.out"}, "3 3 1 2 1 3", "5\n"},
    {"tulm",
     {TREES_TULM_BIN, "tulm.in", "0-tulm.out"},
     "3 2 1 2 2 3",
     "  1  1  0\n  2  1 IN\n  1 IN IN\n1\n"},
};

std::string ToolName(const testing::TestParamInfo<Tool>& info) { return info.param.name; }
void PrintTo(const Tool& t, std::ostream* os) { *os << t.name; }

class CommandLine : public testing::TestWithParam<Tool> {
 protected:
  const Tool& t = GetParam();

  // A folder with the input and a stale output under the default names.
  void Stock(const TempDir& d) const {
    d.write(t.p.in, t.in);
    d.write(t.p.out, "stale\n");
  }
};

// The usage line of the tool.
std::string UsageLine(const Tool& t) {
  return std::string("usage: ") + t.name + " [-h] [--version] [-q | --progress] [-T N] [--sync]" +
         (std::string(t.name) == "tulm"
              ? " [--no-table] [--piece=FILE] [--dot=FILE] [--at=NODE,SIZE]"
              : "") +
         " [--check=FILE [--tokens]] [INPUT [OUTPUT]]";
}

TEST_P(CommandLine, HelpAndVersionTouchNoFile) {
  const std::string usage = UsageLine(t) + "\n";
  const std::string version = std::string(t.name) + " 1.0.0\n";
  const std::pair<const char*, std::string> lines[] = {{"-h", usage},
                                                       {"--help", usage},
                                                       {"in out --help", usage},
                                                       {"--version", version},
                                                       {"x --version", version}};
  for (auto [args, head] : lines) {
    TempDir d;
    Stock(d);
    Outcome r = d.run(t.p.bin, "", args);
    SCOPED_TRACE(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.read(t.p.out), "stale\n");
    EXPECT_EQ(Names(d), (std::set<std::string>{t.p.in, t.p.out}));
  }
}

TEST_P(CommandLine, UsageErrorsTouchNoFile) {
  const std::pair<const char*, const char*> lines[] = {
      {"-x", "unknown option -x"},
      {"--bogus in", "unknown option --bogus"},
      {"--help -z", "unknown option -z"},
      {"a b c", "more than two file names"},
      {"-- a b -", "more than two file names"},
      {"-T 0", "option --threads needs a number from 1 to 1024"},
      {"--threads=1025", "option --threads needs a number from 1 to 1024"},
      {"-Tx in", "option --threads needs a number from 1 to 1024"},
      {"--threads", "option --threads needs a number from 1 to 1024"},
      {"--check=their.out in out", "--check writes no OUTPUT"},
      {"--check", "option --check needs a FILE"},
      {"--tokens in", "--tokens goes with --check or --stress"},
      {"--check=- -", "--check=- and INPUT - would both read standard input"},
  };
  for (auto [args, why] : lines) {
    TempDir d;
    Stock(d);
    Outcome r = d.run(t.p.bin, "", args);
    SCOPED_TRACE(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(t.name) + ": " + why + "; " + UsageLine(t) + "\n");
    EXPECT_EQ(d.read(t.p.out), "stale\n");
    EXPECT_EQ(Names(d), (std::set<std::string>{t.p.in, t.p.out}));
  }
}

// Where the answer lands for each way of naming the files; the default output
// holds its stale text whenever another output is named.
TEST_P(CommandLine, NamedFilesAndStandardStreams) {
  struct Line {
    const char* args;
    const char* input;  // the file that holds the input, or "<" for standard input
    const char* out;    // the file that gets the answer, or "-" for standard output
  };
  const Line lines[] = {
      {"my.in", "my.in", nullptr}, {"my.in my.out", "my.in", "my.out"}, {"-- -x", "-x", nullptr},
      {"-- -x -y", "-x", "-y"},    {"- my.out", "<", "my.out"},         {"my.in -", "my.in", "-"},
      {"- -", "<", "-"},
  };
  for (const Line& l : lines) {
    TempDir d;
    d.write(t.p.out, "stale\n");
    const bool piped = std::string(l.input) == "<";
    d.write(piped ? "feed" : l.input, t.in);
    Outcome r = d.run(t.p.bin, "", l.args, piped ? "feed" : "/dev/null");
    SCOPED_TRACE(l.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string out = l.out != nullptr ? l.out : t.p.out;
    if (out == "-") {
      EXPECT_EQ(r.out, t.answer);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(d.read(out), t.answer);
    }
    if (out != t.p.out) {
      EXPECT_EQ(d.read(t.p.out), "stale\n");
    }
  }
}

TEST_P(CommandLine, RefusesTheInputAsOutput) {
  struct Line {
    const char* setup;
    const char* args;
    const char* input;
    const char* shared;
  };
  const Line lines[] = {
      {"true", "f f", "/dev/null", "is the same file as the input"},
      {"ln -s f link", "f link", "/dev/null", "is the same file as the input"},
      {"ln f hard", "f hard", "/dev/null", "is the same file as the input"},
      {"true", "- f", "f", "is the same file as the input, standard input"},
  };
  for (auto [setup, args, input, shared] : lines) {
    TempDir d;
    d.write("f", t.in);
    d.shell(setup);
    Outcome r = d.run(t.p.bin, "", args, input);
    std::string out = std::string(args).substr(std::string(args).rfind(' ') + 1);
    SCOPED_TRACE(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(t.name) + ": " + out + ": " + shared + "\n");
    EXPECT_EQ(d.read("f"), t.in);
  }
}

TEST_P(CommandLine, RefusalsNameTheGivenFiles) {
  TempDir d;
  d.write("bad", "0 1");
  Outcome r = d.run(t.p.bin, "", "bad -");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");  // nothing reaches standard output
  EXPECT_EQ(r.err.rfind(std::string(t.name) + ": bad: ", 0), 0u) << r.err;
  r = d.run(t.p.bin, "", "missing mine");
  EXPECT_EQ(r.err, std::string(t.name) + ": missing: cannot open: No such file or directory\n");
  EXPECT_EQ(d.read("mine"), "<missing>");  // the run never started
}

// A token without end is refused at its first byte that cannot belong to a
// number, or at its first digit past 32 bits, not read for ever.
TEST_P(CommandLine, EndlessTokenIsRefusedAtOnce) {
  const std::string tail = " is not a decimal integer in 32-bit range\n";
  TempDir d;
  Outcome r = d.run(t.p.bin, "", "-q /dev/zero out");
  EXPECT_EQ(r.status, 1);
  std::string zeros;
  for (int i = 0; i < 20; ++i) zeros += "\\x00";
  EXPECT_EQ(r.err, std::string(t.name) + ": /dev/zero: token 1 \"" + zeros + "...\"" + tail);
  r = d.run(t.p.bin, "timeout 20 yes 1 | tr -d '\\n' |", "-q - out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(t.name) + ": -: token 1 \"11111111111111111111...\"" + tail);
  EXPECT_EQ(d.read("out"), "");
}

TEST_P(CommandLine, ReportsFailedWritesToStandardOutput) {
  TempDir d;
  d.write(t.p.in, t.in);
  Outcome r = d.run(t.p.bin, "", "- -");  // standard input is empty
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind(std::string(t.name) + ": -: file ends before ", 0), 0u) << r.err;
  d.shell(std::string("'") + t.p.bin + "' " + t.p.in + " - >/dev/full 2>err; echo $? >status");
  EXPECT_EQ(d.read("status"), "1\n");
  EXPECT_EQ(d.read("err"), std::string(t.name) + ": -: cannot write: No space left on device\n");
}

// An input that is a folder (the output untouched), an output that is a
// folder, and a full disk.
TEST_P(CommandLine, FoldersAndAFullDiskAreRefused) {
  struct Line {
    bool inFolder;    // the input is a folder, else the small input
    const char* out;  // the output: "old" (a file), "folder", or "full" (a link to /dev/full)
    const char* says;
  };
  const Line lines[] = {
      {true, "old", "cannot read: Is a directory"},
      {false, "folder", "cannot open for writing: Is a directory"},
      {false, "full", "cannot write: No space left on device"},
  };
  for (const Line& l : lines) {
    TempDir d;
    const std::string in = t.p.in, out = t.p.out, kind = l.out;
    if (l.inFolder) {
      d.shell("mkdir " + in);
    } else {
      d.write(in, t.in);
    }
    if (kind == "old") d.write(out, "old\n");
    if (kind == "folder") d.shell("mkdir " + out);
    if (kind == "full") d.shell("ln -s /dev/full " + out);
    SCOPED_TRACE(kind);
    ExpectFailure(d, t.p, std::string(t.name) + ": " + (l.inFolder ? in : out) + ": " + l.says);
    if (kind == "old") {
      EXPECT_EQ(d.read(out), "old\n");
    }
  }
}

// Past the file-size limit, with SIGXFSZ at its default: a failed write,
// reported, and an empty output.
TEST_P(CommandLine, FileSizeLimitLeavesNoPartialAnswer) {
  TempDir d;
  std::string in = t.in;
  if (std::string(t.name) == "tulm") in = ShapeInput("path", 40, 40);  // 4.8 KiB against 2 KiB
  d.write(t.p.in, in);
  // Standard error goes through a pipe: a file would be under the limit too.
  const std::string limit = std::string(t.name) == "tulm" ? "2" : "0";
  d.shell("{ (ulimit -f " + limit + "; exec '" + t.p.bin +
          "') 2>&1 >/dev/null; echo $? >status; } | cat >err");
  EXPECT_EQ(d.read("status"), "1\n");
  EXPECT_EQ(d.read("err"),
            std::string(t.name) + ": " + t.p.out + ": cannot write: File too large\n");
  EXPECT_EQ(d.read(t.p.out), "");
}

INSTANTIATE_TEST_SUITE_P(Both, CommandLine, testing::ValuesIn(kTools), ToolName);

// A path, or a caterpillar (a path with a leaf on every spine node), of
// `nodes` nodes: the first keeps all its rows, the second makes most again.
std::string PathOrCaterpillar(bool caterpillar, int nodes) {
  return ShapeInput(caterpillar ? "caterpillar" : "path", nodes, 1);
}

// Starts tulm in d, lets about a gigabyte of table start to be written,
// sends sig once 20 MB are out and waits. Returns the wait status. With lean,
// tulm runs where no second thread can be had.
int Interrupt(const TempDir& d, int sig, bool lean = false) {
  Launch l;
  l.folder = d.path();
  l.argv = {TREES_TULM_BIN};
  l.lean = lean;
  const pid_t pid = Start(l);
  if (pid < 0) return -1;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;  // ended too soon
    if (Wrote(pid) > 20 << 20) break;
    timespec pause{0, 200000};
    nanosleep(&pause, nullptr);
  }
  kill(pid, sig);
  return Wait(pid);
}

TEST(TulmSignals, EndByTheSignalWithAnEmptyOutput) {
  for (bool caterpillar : {false, true}) {
    const std::string in = PathOrCaterpillar(caterpillar, 18000);  // 972 MB of table
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      TempDir d;
      d.write("tulm.in", in);
      int status = Interrupt(d, sig);
      SCOPED_TRACE(std::string(caterpillar ? "caterpillar" : "path") + ", signal " +
                   std::to_string(sig));
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_EQ(Size(d.file("0-tulm.out")), 0);
    }
  }
}

// The thread that guards the output writes as well when it is alone.
TEST(TulmSignals, EndByTheSignalWithoutAWriterThread) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  TempDir d;
  d.write("tulm.in", PathOrCaterpillar(false, 18000));
  int status = Interrupt(d, SIGTERM, true);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(Size(d.file("0-tulm.out")), 0);
}

TEST(TulmSignals, ClosedPipeIsAFailedWrite) {
  TempDir d;
  d.write("tulm.in", PathOrCaterpillar(false, 2000));  // 12 MB of table
  d.shell(std::string("{ '") + TREES_TULM_BIN +
          "' tulm.in - 2>err; echo $? >status; } | head -c 10 >/dev/null");
  EXPECT_EQ(d.read("status"), "1\n");
  EXPECT_EQ(d.read("err"), "tulm: -: cannot write: Broken pipe\n");
}

// --no-table writes the full run's last line alone, on trees of every shape.
TEST(TulmOptions, NoTableGivesTheLastLine) {
  std::mt19937 rng(16);
  for (const char* shape : kShapes) {
    for (int nodes : {1, 2, 9, 300}) {
      TempDir d;
      d.write("tulm.in", ShapeInput(shape, nodes, 1 + rng() % nodes, true, rng));
      ASSERT_EQ(d.run(TREES_TULM_BIN).status, 0);
      const std::string table = d.read("0-tulm.out");
      const std::string last = table.substr(table.rfind('\n', table.size() - 2) + 1);
      Outcome r = d.run(TREES_TULM_BIN, "", "--no-table tulm.in -");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, nodes == 1 ? table.substr(table.find('\n') + 1) : last)
          << shape << " " << nodes;
    }
  }
}

// The piece goes to its own file, with the table or without it; an empty
// line when no piece of P nodes exists.
TEST(TulmOptions, PieceGoesToItsOwnFile) {
  const std::string nine = kNine;
  // Stars of 100 000 leaves and more: node 1 with one leaf is cut by 99 999
  // edges or more, a real cut, not the line's "none"; among the tied leaves
  // the walk meets 3 first (2, the lowest-numbered of the largest children,
  // comes last).
  auto star = [](int n, int p) {
    std::string s = std::to_string(n) + " " + std::to_string(p);
    for (int leaf = 2; leaf <= n; ++leaf) s += " 1 " + std::to_string(leaf);
    return s;
  };
  struct Line {
    const char* args;
    std::string in;
    const char* out;    // what standard output gets
    const char* piece;  // what p.txt gets
  };
  const Line lines[] = {
      {"--no-table --piece=p.txt tulm.in -", nine, "2\n", "1 3 4 6 8 9\n"},
      {"--piece p.txt --no-table tulm.in -", nine, "2\n", "1 3 4 6 8 9\n"},
      {"--no-table --piece=p.txt tulm.in -", "4 3 3 1 1 2 3 4", "99999\n", "\n"},
      {"--no-table --piece=p.txt tulm.in -", "1 1", "0\n", "1\n"},
      {"--no-table --piece=p.txt tulm.in -", star(100001, 2), "99999\n", "1 3\n"},
      {"--no-table --piece=p.txt tulm.in -", star(100001, 3), "99998\n", "1 3 4\n"},
      {"--no-table --piece=p.txt tulm.in -", star(100002, 2), "100000\n", "1 3\n"},
  };
  for (const Line& l : lines) {
    TempDir d;
    d.write("tulm.in", l.in);
    Outcome r = d.run(TREES_TULM_BIN, "", l.args);
    SCOPED_TRACE(l.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, l.out);
    EXPECT_EQ(d.read("p.txt"), l.piece);
  }
  TempDir d;
  d.write("tulm.in", nine);
  Outcome r = d.run(TREES_TULM_BIN, "", "--piece=- tulm.in t.out");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1 3 4 6 8 9\n");
  EXPECT_EQ(d.read("t.out").substr(0, 28), "  3  2  2  1  1  2  1  1  0\n");
}

// The piece file follows the output's rules: never the input or the output
// under another name, and emptied by a refusal.
TEST(TulmOptions, PieceFileFollowsTheOutputsRules) {
  TempDir d;
  d.write("tulm.in", kNine);
  ASSERT_EQ(d.run(TREES_TULM_BIN, "", "tulm.in t.out").status, 0);
  // The same file as the input or the output, and a refusal: nothing touched, or emptied.
  Outcome r = d.run(TREES_TULM_BIN, "", "--piece=tulm.in tulm.in t.out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tulm: tulm.in: is the same file as the input\n");
  r = d.run(TREES_TULM_BIN, "", "--piece=t.out tulm.in t.out");
  EXPECT_EQ(r.err, "tulm: t.out: is the same file as the output\n");
  // What two names share: standard output named twice, or standard output's file named too.
  r = d.run(TREES_TULM_BIN, "", "--piece=- tulm.in -");
  EXPECT_EQ(r.err, "tulm: -: standard output is named twice: as OUTPUT and as --piece's FILE\n");
  r = d.run(TREES_TULM_BIN, "", "--piece=t.out tulm.in - >t.out");
  EXPECT_EQ(r.err, "tulm: t.out: is the same file as the output, standard output\n");
  r = d.run(TREES_TULM_BIN, "", "--piece=- tulm.in t.out >t.out");
  EXPECT_EQ(r.err, "tulm: -: standard output is the same file as the output\n");
  r = d.run(TREES_TULM_BIN, "", "- tulm.in <tulm.in");
  EXPECT_EQ(r.err, "tulm: tulm.in: is the same file as the input, standard input\n");
  d.write("bad.in", "3 2 1 2");
  d.write("p.txt", "old\n");
  r = d.run(TREES_TULM_BIN, "", "--piece=p.txt bad.in t.out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(d.read("p.txt"), "");
  r = d.run(TREES_TULM_BIN, "", "--piece");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tulm: option --piece needs a FILE; usage: ", 0), 0u) << r.err;
}

// Runs bin with args in d, standard error on a pseudo-terminal: what the
// terminal shows, and the exit status.
std::pair<std::string, int> OnTerminal(const TempDir& d, const std::string& bin,
                                       const std::vector<std::string>& args,
                                       const std::vector<std::string>& env = {}) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {"", -1};
  Launch l;
  l.folder = d.path();
  l.argv = {bin};
  l.argv.insert(l.argv.end(), args.begin(), args.end());
  l.out = "/dev/null";
  l.err = ptsname(master);
  l.session = true;
  l.env = env;
  const pid_t pid = Start(l);
  std::string shown;
  char buf[4096];
  for (;;) {
    ssize_t got = read(master, buf, sizeof buf);
    if (got <= 0) break;  // EIO once the child is gone
    shown.append(buf, static_cast<std::size_t>(got));
  }
  const int status = Wait(pid);
  close(master);
  return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// On a terminal a run that lasts past the delay (TREES_PROGRESS_DELAY, here
// 0) shows one line, redrawn in place and erased at the end; -q shows
// nothing. On a pipe nothing shows, but --progress writes a plain line about
// every tenth of the work.
TEST(Progress, OnATerminalOrWhenAsked) {
  TempDir d;
  // A root over two leaves: label k has (k - 1)^2 ways below it, and past
  // the modulus a leaf whose running sum is 0 leaves the other's, also 0.
  const long long k = 1000000;
  d.write("dravon.in", "3 " + std::to_string(k) + " 1 2 1 3");
  const std::vector<std::string> now = {"TREES_PROGRESS_DELAY=0"};
  auto [shown, status] = OnTerminal(d, TREES_QUELLAR_BIN, {}, now);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d.read("dravon.out"), std::to_string((k - 1) * k * (2 * k - 1) / 6 % 30011) + "\n");
  ASSERT_EQ(shown.rfind("\rquellar: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("% "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\x1b[K") << shown;  // erased
  EXPECT_EQ(OnTerminal(d, TREES_QUELLAR_BIN, {"-q"}, now).first, "");
  EXPECT_EQ(OnTerminal(d, TREES_QUELLAR_BIN, {}, {"TREES_PROGRESS_DELAY=100"}).first, "");
  d.write("tulm.in", PathOrCaterpillar(false, 3000));  // 27 MB of table
  Outcome r = d.run(TREES_TULM_BIN, "", "--progress");
  EXPECT_EQ(r.status, 0);
  int lines = 0;
  for (std::size_t at = 0; (at = r.err.find("tulm: ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_GE(lines, 5) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  EXPECT_EQ(d.run(TREES_TULM_BIN).err, "");
  EXPECT_EQ(d.run(TREES_TULM_BIN, "", "--progress -q").err, "");
}

// Standard error sent into the file that takes the answer (`- >x 2>&1`)
// gets no progress lines: they would land inside the answer.
TEST(Progress, NoneIntoTheAnswersOwnFile) {
  TempDir d;
  d.write("tulm.in", PathOrCaterpillar(false, 3000));
  const std::string tulm = "'" + std::string(TREES_TULM_BIN) + "' ";
  for (const std::string options : {"", "--no-table "}) {
    d.shell(tulm + "-q " + options + "tulm.in - >want");
    d.shell(tulm + "--progress " + options + "tulm.in - >got 2>&1; echo after >>got");
    EXPECT_EQ(d.read("got"), d.read("want") + "after\n") << options;
  }
}

}  // namespace
