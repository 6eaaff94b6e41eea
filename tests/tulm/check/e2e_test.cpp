// Both built programs with --check, run in fresh folders: FILE right, with a
// cell changed at a few places, cut short, running on, with a wrong last
// line, empty, with a broken layout, compared as words; named and through a
// pipe; FILE that cannot be read, INPUT refused, the piece still written; a
// table large enough for the whole team, changed in the middle.
// Needs: the built programs (TULM_BIN, QUELLAR_BIN). Time: a few seconds.
// Threads: up to four a run.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

const char* const kNine = "9 6 1 2 1 3 1 6 2 7 3 4 4 5 4 8 4 9";
const char* const kFive = "5 4 1 2 1 3 3 4 3 5";  // for quellar: the answer is 17
const char* const kNineTable =
    "  3  2  2  1  1  2  1  1  0\n"
    "  2  1 IN IN IN IN IN IN IN\n"
    "  2  4  3  2  1 IN IN IN IN\n"
    "  4  3  2  1 IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "2\n";

// The table with the field of size `size` in node v's row (three characters
// each) set to field; with `drop`, drop characters there set to field.
std::string Set(std::string table, int v, int size, const std::string& field,
                std::size_t drop = 3) {
  const std::size_t line = table.find('\n') + 1;
  return table.replace(line * (v - 1) + 3 * (size - 1), drop, field);
}

// The table with CR LF line ends.
std::string CrLf(std::string table) {
  for (std::size_t at = table.find('\n'); at != std::string::npos; at = table.find('\n', at + 2)) {
    table.insert(at, "\r");
  }
  return table;
}

// One comparison: the program, its input, FILE, the options, and what it says.
struct Checked {
  const char* name;
  const char* bin;
  std::string in, file, options;
  int status;
  std::string err;  // after "prog: FILE: "; "" when status is 0
};

void PrintTo(const Checked& c, std::ostream* os) { *os << c.name; }

const std::string kSpaced =
    "3 2 2 1 1 2 1 1 0\n2 1 IN IN IN IN IN IN IN\n2\t4 3 2 1 IN IN IN IN\n4 3 2 1 IN IN IN IN "
    "IN 1 IN IN IN IN IN IN IN IN\n1 IN IN IN IN IN IN IN IN\n1 IN IN IN IN IN IN IN IN\n\n"
    "01 IN IN IN IN IN IN IN IN\n1 IN IN IN IN IN IN IN IN\n2";

const Checked kCases[] = {
    {"Right", TULM_BIN, kNine, kNineTable, "", 0, ""},
    {"FirstRow", TULM_BIN, kNine, Set(kNineTable, 1, 1, "  4"), "", 1,
     "node 1, size 1: expected '  3', found '  4'; tulm --no-table --at=1,1 --piece=- tree.in "
     "/dev/null shows a piece "
     "of "
     "1 node cut by 3 edges; 1 cell differs in all; the fault starts at node 1: its row differs, "
     "its children's rows match"},
    {"MiddleRow", TULM_BIN, kNine, Set(kNineTable, 4, 3, " IN"), "", 1,
     "node 4, size 3: expected '  2', found ' IN'; tulm --no-table --at=4,3 --piece=- tree.in "
     "/dev/null shows a piece "
     "of "
     "3 nodes cut by 2 edges; 1 cell differs in all; the fault starts at node 4: its row differs, "
     "its children's rows match"},
    {"LastRow", TULM_BIN, kNine, Set(kNineTable, 9, 9, "  1"), "", 1,
     "node 9, size 9: expected ' IN', found '  1'; 1 cell differs in all; the fault starts at node "
     "9: its row differs, and it has no children"},
    {"SeveralCells", TULM_BIN, kNine, Set(Set(kNineTable, 3, 2, "  5"), 8, 1, "  2"), "", 1,
     "node 3, size 2: expected '  4', found '  5'; tulm --no-table --at=3,2 --piece=- tree.in "
     "/dev/null shows a piece "
     "of "
     "2 nodes cut by 4 edges; 2 cells differ in all; the fault starts at node 3: its row differs, "
     "its children's rows match"},
    {"CutInARow", TULM_BIN, kNine, std::string(kNineTable).substr(0, 100), "", 1,
     "ends early, in the row of node 4"},
    {"CutAfterARow", TULM_BIN, kNine, std::string(kNineTable).substr(0, 5 * 28), "", 1,
     "ends early, after node 5"},
    {"CutBeforeTheLastLine", TULM_BIN, kNine, std::string(kNineTable).substr(0, 9 * 28), "", 1,
     "ends early, before the last line"},
    {"RunsOn", TULM_BIN, kNine, std::string(kNineTable) + "2\n", "", 1,
     "runs on past the last line"},
    {"LastLine", TULM_BIN, kNine, std::string(kNineTable).substr(0, 9 * 28) + "3\n", "", 1,
     "the last line differs: expected '2', found '3'"},
    {"NoLineFeedAtTheEnd", TULM_BIN, kNine, std::string(kNineTable).substr(0, 9 * 28 + 1), "", 1,
     "the last line differs: expected '2', found '2' with no line feed"},
    {"Empty", TULM_BIN, kNine, "", "", 1, "is empty"},
    {"RowTooLong", TULM_BIN, kNine, Set(kNineTable, 2, 1, "   2"), "", 1,
     "node 2: broken layout: the row has 28 characters, not 27: from size 1 on, expected '  2  1 "
     "IN IN IN IN I...', found '   2  1 IN IN IN IN ...'; the fault starts at node 2: its row "
     "differs, its children's rows match"},
    {"CrLf", TULM_BIN, kNine, CrLf(kNineTable), "", 1,
     "node 1: broken layout: the row has 28 characters, not 27: it ends in CR LF, not in a line "
     "feed alone; 9 rows have the wrong length, 9 ending in CR LF; the last line differs"},
    {"WordsCrLf", TULM_BIN, kNine, CrLf(kNineTable), "--tokens", 0, ""},
    {"RowsOfTheWrongLengthAndACell", TULM_BIN, kNine,
     Set(Set(Set(kNineTable, 7, 1, "  0"), 5, 9, " IN ", 3), 2, 1, " 2"), "", 1,
     "node 2: broken layout: the row has 26 characters, not 27: from size 1 on, expected '  2  1 "
     "IN IN IN IN I...', found ' 2  1 IN IN IN IN IN...'; 1 cell differs in all; 2 rows have the "
     "wrong length; the fault starts at node 5: its row differs, and it has no children"},
    {"NoNumberAndNoIN", TULM_BIN, kNine, Set(kNineTable, 3, 5, " I1"), "", 1,
     "node 3, size 5: broken layout: found ' I1', which is no number and no IN; tulm --no-table "
     "--at=3,5 "
     "--piece=- tree.in /dev/null shows a piece of 5 nodes cut by 1 edge; 1 cell differs in all; "
     "the fault "
     "starts at node 3: its row differs, its children's rows match"},
    {"WordsAnySpacing", TULM_BIN, kNine, kSpaced, "--tokens", 0, ""},
    {"WordsPadded", TULM_BIN, kNine, kNineTable, "--tokens", 0, ""},
    {"WordsWrongValue", TULM_BIN, kNine, Set(kNineTable, 3, 3, " IN"), "--tokens", 1,
     "node 3, size 3: expected '3', found 'IN'; tulm --no-table --at=3,3 --piece=- tree.in "
     "/dev/null shows a piece of 3 "
     "nodes cut by 3 edges; 1 cell differs in all; the fault starts at node 3: its row differs, "
     "its "
     "children's rows match"},
    {"WordsNoNumber", TULM_BIN, kNine, Set(kNineTable, 6, 2, " x1"), "--tokens", 1,
     "node 6, size 2: broken layout: found 'x1', which is no number and no IN; 1 cell differs in "
     "all; the fault starts at node 6: its row differs, and it has no children"},
    {"WordsNoCut", TULM_BIN, kNine, Set(kNineTable, 3, 2, " -4"), "--tokens", 1,
     "node 3, size 2: expected '4', found '-4', which is no cut at all (a cut is never negative); "
     "tulm --no-table --at=3,2 --piece=- tree.in /dev/null shows a piece of 2 nodes cut by 4 "
     "edges; 1 cell differs in "
     "all; the fault starts at node 3: its row differs, its children's rows match"},
    {"FaultStartsBelow", TULM_BIN, kNine,
     Set(Set(Set(kNineTable, 4, 2, "  9"), 3, 3, "  9"), 1, 4, "  9"), "", 1,
     "node 1, size 4: expected '  1', found '  9'; tulm --no-table --at=1,4 --piece=- tree.in "
     "/dev/null shows a piece "
     "of "
     "4 nodes cut by 1 edge; 3 cells differ in all; the fault starts at node 4: its row differs, "
     "its children's rows match"},
    {"WordsEndEarly", TULM_BIN, kNine, std::string(kNineTable).substr(0, 60), "--tokens", 1,
     "ends early, in the row of node 3"},
    {"WordsRunOn", TULM_BIN, kNine, kSpaced + " 2", "--tokens", 1, "runs on past the last line"},
    {"NoTable", TULM_BIN, kNine, "2\n", "--no-table", 0, ""},
    {"NoTableWrong", TULM_BIN, kNine, "3\n", "--no-table", 1, "expected '2', found '3'"},
    {"NoTableGivenTheTable", TULM_BIN, kNine, kNineTable, "--no-table", 1,
     "expected '2', found '  3  2  2  1  1  2  ...'"},
    {"NoTableWords", TULM_BIN, kNine, " 02 \n", "--no-table --tokens", 0, ""},
    {"WideField", TULM_BIN, "", "", "", 1,
     "node 1, size 1: expected '1000', found '1001'; tulm --no-table --at=1,1 --piece=- tree.in "
     "/dev/null shows a piece "
     "of 1 node cut by 1000 edges; 1 cell differs in all; the fault starts at node 1: its row "
     "differs, its children's rows match"},
    {"QuellarRight", QUELLAR_BIN, kFive, "17\n", "", 0, ""},
    {"QuellarWrong", QUELLAR_BIN, kFive, "18\n", "", 1, "expected '17', found '18'"},
    {"QuellarEmpty", QUELLAR_BIN, kFive, "", "", 1, "expected '17', found an empty file"},
    {"QuellarNoLineFeed", QUELLAR_BIN, kFive, "17", "", 1,
     "expected '17', found '17' with no line feed"},
    {"QuellarRunsOn", QUELLAR_BIN, kFive, "17\n17\n", "", 1, "runs on past the last line"},
    {"QuellarPadded", QUELLAR_BIN, kFive, " 17\n", "", 1, "expected '17', found ' 17'"},
    {"QuellarWords", QUELLAR_BIN, kFive, "\t017 \n\n", "--tokens", 0, ""},
    {"QuellarWordsWrong", QUELLAR_BIN, kFive, " 17x\n", "--tokens", 1,
     "expected '17', found '17x'"},
    {"QuellarWordsRunOn", QUELLAR_BIN, kFive, "17 0", "--tokens", 1, "runs on past the last line"},
};

// The star of node 1 with 1000 leaves at size 1, its first field changed
// from 1000 to 1001: a field of four characters.
Checked Widened(Checked c) {
  c.in = "1001 1";
  std::string mark;
  for (int j = 0; j < 1000; ++j) mark += " IN";
  for (int i = 2; i <= 1001; ++i) c.in += " 1 " + std::to_string(i);
  for (int s = 1000; s >= 0; --s)
    c.file += (s < 100 ? s < 10 ? "  " : " " : "") + std::to_string(s);
  c.file = "1001" + c.file.substr(4) + "\n";
  for (int i = 2; i <= 1001; ++i) c.file += "  1" + mark + "\n";
  c.file += "1\n";
  return c;
}

class Check : public testing::TestWithParam<Checked> {};

// FILE named and through a pipe: the status, the one line, nothing on
// standard output and no file made.
TEST_P(Check, SaysWhereFileDiffers) {
  Checked c = GetParam();
  if (std::string(c.name) == "WideField") c = Widened(c);
  const std::string prog = std::string(c.bin) == QUELLAR_BIN ? "quellar" : "tulm";
  TempDir d;
  d.write("tree.in", c.in);
  d.write("their.out", c.file);
  for (const char* file : {"their.out", "-"}) {
    const bool pipe = std::string(file) == "-";
    SCOPED_TRACE(file);
    Outcome r =
        d.run(c.bin, pipe ? "cat their.out |" : "", c.options + " --check=" + file + " tree.in");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err.empty() ? "" : prog + ": " + file + ": " + c.err + "\n");
    EXPECT_EQ(Names(d), (std::set<std::string>{"tree.in", "their.out"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Check, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Checked>& c) {
                           return std::string(c.param.name);
                         });

// FILE that cannot be read, INPUT refused, FILE named as an output: status
// 2 and the reason, naming the file, FILE untouched.
TEST(CheckFailures, StatusTwo) {
  struct Line {
    const char* bin;
    const char* args;
    std::string err;
  };
  const Line lines[] = {
      {TULM_BIN, "--check=none tree.in", "tulm: none: cannot open: No such file or directory"},
      {TULM_BIN, "--check=folder tree.in", "tulm: folder: cannot read: Is a directory"},
      {TULM_BIN, "--check=their.out bad.in", "tulm: bad.in: P = 4 is outside 1..3"},
      {TULM_BIN, "--check=their.out none.in",
       "tulm: none.in: cannot open: No such file or directory"},
      {TULM_BIN, "--check=their.out --piece=their.out tree.in",
       "tulm: their.out: is the same file as the one to check"},
      {TULM_BIN, "--check=their.out --dot=their.out tree.in",
       "tulm: their.out: is the same file as the one to check"},
      {QUELLAR_BIN, "--check=none tree.in",
       "quellar: none: cannot open: No such file or directory"},
      {QUELLAR_BIN, "--check=folder tree.in", "quellar: folder: cannot read: Is a directory"},
      {QUELLAR_BIN, "--check=their.out bad.in", "quellar: bad.in: N = 0 is below 1"},
  };
  for (const Line& l : lines) {
    TempDir d;
    d.write("tree.in", "3 2 1 2 2 3");
    d.write("bad.in", std::string(l.bin) == TULM_BIN ? "3 4 1 2 2 3" : "0 5");
    d.write("their.out", "5\n");
    d.shell("mkdir folder");
    Outcome r = d.run(l.bin, "", l.args);
    SCOPED_TRACE(l.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, l.err + "\n");
    EXPECT_EQ(d.read("their.out"), "5\n");
  }
}

// --piece and --dot beside --check are written whether FILE is right or
// not, as without --check.
TEST(CheckOptions, PieceAndDrawingAreWritten) {
  for (const char* args : {"", "--no-table "}) {
    TempDir d;
    d.write("tree.in", kNine);
    d.write("right", args[0] == '\0' ? kNineTable : "2\n");
    d.write("wrong", "3\n");
    SCOPED_TRACE(args);
    ASSERT_EQ(d.run(TULM_BIN, "", std::string(args) + "--dot=want tree.in out").status, 0);
    for (const char* file : {"right", "wrong"}) {
      Outcome r =
          d.run(TULM_BIN, "", std::string(args) + "--check=" + file + " --piece=p --dot=g tree.in");
      EXPECT_EQ(r.status, std::string(file) == "right" ? 0 : 1) << r.err;
      EXPECT_EQ(d.read("p"), "1 3 4 6 8 9\n");
      EXPECT_EQ(d.read("g"), d.read("want"));
    }
  }
}

// The command a verdict on a cell gives shows a piece of that size, topped
// by that node and cut by that many edges, and writes no file.
TEST(CheckHint, CommandShowsThePiece) {
  TempDir d;
  d.write("tree.in", kNine);
  d.write("their.out", Set(kNineTable, 4, 3, " IN"));
  const Outcome r = d.run(TULM_BIN, "", "--check=their.out tree.in");
  const std::string see = "tulm --no-table --at=4,3 --piece=- tree.in /dev/null";
  ASSERT_NE(r.err.find("; " + see + " shows a piece of 3 nodes cut by 2 edges;"), std::string::npos)
      << r.err;
  const Outcome piece = d.run(TULM_BIN, "", see.substr(5));
  EXPECT_EQ(piece.status, 0) << piece.err;
  std::istringstream nodes(piece.out);
  std::set<int> in;
  for (int v; nodes >> v;) in.insert(v);
  EXPECT_EQ(in.size(), 3u);
  EXPECT_EQ(in.count(4), 1u);
  std::istringstream pairs(kNine);
  int count, p, cut = 0;
  pairs >> count >> p;
  for (int x, y; pairs >> x >> y;) cut += (in.count(x) != in.count(y)) ? 1 : 0;
  EXPECT_EQ(cut, 2);
  EXPECT_EQ(Names(d), (std::set<std::string>{"tree.in", "their.out"}));
}

// A table of 2000 nodes numbered at random (12 MB, compared on four
// threads): right, then with a cell changed, a row a field too short (from
// there on compared line by line) and a cell changed after it, in place and
// through a pipe; as words with single spaces.
TEST(CheckScale, ChangedInTheMiddle) {
  std::mt19937 rng(5);
  TempDir d;
  d.write("tree.in", ShapeInput("random", 2000, 1000, true, rng));
  ASSERT_EQ(d.run(TULM_BIN, "", "tree.in right").status, 0);
  const std::string right = d.read("right");
  const std::size_t line = 3 * 2000 + 1;
  ASSERT_EQ(right.find('\n'), line - 1);  // no field wider than three: rows of one length
  // Node 1000's size 21 changed; node 1501's row a field short; node 1800's
  // size 6 changed.
  auto change = [](std::string& file, std::size_t at) {
    file.replace(at, 3, file.substr(at, 3) == " IN" ? "  7" : " IN");
  };
  std::string wrong = right;
  change(wrong, line * 999 + 3 * 20);
  // Node 1000's row: IN at size 2 when it is a leaf; the cut at size 21, or IN.
  const bool leaf = right.substr(line * 999 + 3, 3) == " IN";
  const std::string cut = right.substr(line * 999 + 3 * 20, 3);
  const std::string see = cut == " IN" ? ""
                                       : "; tulm --no-table --at=1000,21 --piece=- tree.in "
                                         "/dev/null shows a piece of 21 nodes cut by " +
                                             std::to_string(std::stoi(cut)) +
                                             (std::stoi(cut) == 1 ? " edge" : " edges");
  const std::string verdict =
      "node 1000, size 21: expected '" + cut + "', found '" + wrong.substr(line * 999 + 3 * 20, 3) +
      "'" + see +
      "; 2 cells differ in all; 1 row has the wrong length; the fault starts at node 1000: its row "
      "differs, " +
      (leaf ? "and it has no children" : "its children's rows match") + "\n";
  wrong.erase(line * 1500 + 3 * 1999, 3);
  change(wrong, line * 1799 - 3 + 3 * 5);
  d.write("wrong", wrong);
  for (const char* way : {"--check=right", "-T4 --check=right", "--check=- < right"}) {
    Outcome r = d.run(TULM_BIN, "", std::string(way) + " tree.in");
    EXPECT_EQ(r.status, 0) << way << ": " << r.err;
  }
  for (const char* file : {"wrong", "-"}) {
    Outcome r = d.run(TULM_BIN, std::string(file) == "-" ? "cat wrong |" : "",
                      std::string("-T4 --check=") + file + " tree.in");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tulm: " + std::string(file) + ": " + verdict);
  }
  std::string words;
  for (std::size_t i = 0; i < right.size(); ++i) {
    if (right[i] != ' ' || (i > 0 && right[i - 1] != ' ' && right[i - 1] != '\n'))
      words += right[i];
  }
  d.write("words", words);
  EXPECT_EQ(d.run(TULM_BIN, "", "--tokens --check=words tree.in").status, 0);
}

}  // namespace
