// tulm's comparison of FILE with the table: each kind of fault on a tree of
// nine nodes with the message it gets, and every way the comparison runs (in
// place and in order, on one thread and on three, in blocks of the run's size
// and far shorter than a line, rows kept and made again) giving the same
// verdict, there and on larger trees with fields of four characters and more.
// Needs: the reader and the table's merge. Time: a few seconds. Memory: the
// tables of a few hundred nodes. Threads: up to three.
#include "common/check.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testkit/shapes.h"
#include "testkit/text_file.h"
#include "testkit/tulm_load.h"
#include "testkit/tulm_nine.h"
#include "tulm/check/check.h"
#include "tulm/check/sheet.h"
#include "tulm/check/tally.h"
#include "tulm/table/fields.h"
#include "tulm/table/rows.h"
#include "tulm/table/write.h"
#include "tulm/tree/read.h"
#include "tulm/tree/tables.h"

namespace tulm {
namespace {

// One way to compare.
struct CheckWay {
  bool inPlace;  // FILE read at offsets, as a regular file; else in order, as a pipe
  int threads;
  std::int64_t block;
};

void PrintTo(const CheckWay& w, std::ostream* os) {
  *os << (w.inPlace ? "in place" : "in order") << ", " << w.threads << " threads, blocks of "
      << w.block;
}

// Whole blocks, parts of lines (10 bytes: three fields; 5 cells a window for
// words), a few lines a block.
const CheckWay kWays[] = {{true, 1, kSheetBlock},  {true, 3, 10},  {false, 1, 100},
                          {false, 3, kSheetBlock}, {true, 3, 100}, {false, 3, 10}};

// How a comparison is told of its threads: the team's size, as the
// runtime gives it (kTeam); way.threads, as they come (kTold); or
// way.threads from inside a region of two threads at the deepest level that
// may be active, so that every region it asks for has this thread alone
// (kAlone).
enum class Told { kTeam, kTold, kAlone };

// The verdict on file, compared one way.
template <class Cell>
std::string Judged(const Sheet<Cell>& s, const std::string& file, bool words, const CheckWay& way,
                   Told told = Told::kTeam) {
  const int fd = TextFile(file);
  common::Source src = common::OpenSource(fd);
  src.seek = way.inPlace;
  int threads = way.threads;
  if (told == Told::kTeam && threads > 1) {
    common::Team team{threads};
    threads = common::TeamSize(team);
  }
  Tally tally;
  int err = -1;
  if (told == Told::kAlone) {
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
    if (omp_get_thread_num() == 0) err = Compare(s, src, words, threads, threads, tally, way.block);
    omp_set_max_active_levels(levels);
  } else {
    err = Compare(s, src, words, threads, threads, tally, way.block);
  }
  EXPECT_EQ(err, 0);
  close(fd);
  return Verdict(tally, words, s.tree, "tree.in");
}

// The table as the ordered writer writes it.
template <class Cell>
std::string Right(const Tree& tree, const Rows<Cell>& rows) {
  const int fd = TextFile("");
  std::int64_t length = 0;
  EXPECT_EQ(Ordered<Cell>(Target{fd, 0, true}, 0, tree, rows, length), 0);
  std::string s(static_cast<std::size_t>(length), '\0');
  EXPECT_EQ(pread(fd, &s[0], s.size(), 0), static_cast<ssize_t>(s.size()));
  close(fd);
  return s;
}

// ---- Each kind of fault, on nine nodes ----

// The table's first bytes.
std::string Head(std::size_t bytes) { return kNineTable.substr(0, bytes); }

// The table as words: one space between the words of a row, odd spacing
// here and there.
const std::string kWords =
    "3 2 2 1 1 2 1 1 0\n2 1 IN IN IN IN IN IN IN\n2\t4 3 2 1 IN IN IN IN\n4 3 2 1 IN IN IN IN "
    "IN 1 IN IN IN IN IN IN IN IN\n1 IN IN IN IN IN IN IN IN\n1 IN IN IN IN IN IN IN IN\n\n"
    "01 IN IN IN IN IN IN IN IN\n1 IN IN IN IN IN IN IN IN\n2";

struct Fault9 {
  const char* name;
  bool words;  // compared as words (--tokens)
  std::string file;
  std::string verdict;
};

void PrintTo(const Fault9& f, std::ostream* os) { *os << f.name; }

// What the verdicts on a cell go on to say: the command that shows its
// piece, the counts, where the fault starts.
std::string See(int v, int size, int cut) {
  return "; tulm --no-table --at=" + std::to_string(v) + "," + std::to_string(size) +
         " --piece=- tree.in /dev/null " + "shows a piece of " + std::to_string(size) +
         (size == 1 ? " node" : " nodes") + " cut by " + std::to_string(cut) +
         (cut == 1 ? " edge" : " edges");
}
const char* const kOneCell = "; 1 cell differs in all";
std::string Starts(int v, bool leaf = false) {
  return "; the fault starts at node " + std::to_string(v) + ": its row differs, " +
         (leaf ? "and it has no children" : "its children's rows match");
}

const Fault9 kFaults[] = {
    {"Right", false, kNineTable, ""},
    {"Cell", false, WithField(kNineTable, 4, 3, " IN"),
     "node 4, size 3: expected '  2', found ' IN'" + See(4, 3, 2) + kOneCell + Starts(4)},
    {"CellsCounted", false, WithField(WithField(kNineTable, 3, 2, "  5"), 8, 1, "  2"),
     "node 3, size 2: expected '  4', found '  5'" + See(3, 2, 4) + "; 2 cells differ in all" +
         Starts(3)},
    {"FaultStartsBelow", false,
     WithField(WithField(WithField(kNineTable, 4, 2, "  9"), 3, 3, "  9"), 1, 4, "  9"),
     "node 1, size 4: expected '  1', found '  9'" + See(1, 4, 1) + "; 3 cells differ in all" +
         Starts(4)},
    {"NoCutNegative", false, WithField(kNineTable, 3, 2, " -4"),
     "node 3, size 2: expected '  4', found ' -4', which is no cut at all (a cut is never "
     "negative)" +
         See(3, 2, 4) + kOneCell + Starts(3)},
    {"NoCutTooMany", false, WithField(kNineTable, 9, 1, "999"),
     "node 9, size 1: expected '  1', found '999', which is no cut at all (no piece of 1 node "
     "topped by node 9 is cut by more than 1 edge)" +
         See(9, 1, 1) + kOneCell + Starts(9, true)},
    {"CutNotLeast", false, WithField(kNineTable, 4, 2, "  5"),
     "node 4, size 2: expected '  3', found '  5'" + See(4, 2, 3) + kOneCell + Starts(4)},
    {"FieldNoNumber", false, WithField(kNineTable, 3, 5, " I1"),
     "node 3, size 5: broken layout: found ' I1', which is no number and no IN" + See(3, 5, 1) +
         kOneCell + Starts(3)},
    {"FieldOfABlankRow", false, WithField(kNineTable, 5, 2, " 1 "),
     "node 5, size 2: broken layout: found ' 1 ', which is no number and no IN" +
         std::string(kOneCell) + Starts(5, true)},
    {"TabInAField", false, WithField(kNineTable, 3, 2, " \t4"),
     "node 3, size 2: broken layout: found ' \\t4', which is no number and no IN" + See(3, 2, 4) +
         kOneCell + Starts(3)},
    {"RowTooLong", false, WithField(kNineTable, 2, 1, "   2"),
     "node 2: broken layout: the row has 28 characters, not 27: from size 1 on, expected '  2  1 "
     "IN IN IN IN I...', found '   2  1 IN IN IN IN ...'" +
         Starts(2)},
    {"RowEndsLate", false, WithField(kNineTable, 5, 9, " IN "),
     "node 5: broken layout: the row has 28 characters, not 27: at its end, expected '\\n', found "
     "' \\n'" +
         Starts(5, true)},
    {"RowTooShortThenMore", false,
     WithField(WithField(WithField(kNineTable, 7, 1, "  0"), 5, 9, " IN "), 2, 1, " 2"),
     "node 2: broken layout: the row has 26 characters, not 27: from size 1 on, expected '  2  1 "
     "IN IN IN IN I...', found ' 2  1 IN IN IN IN IN...'; 1 cell differs in all; 2 rows have the "
     "wrong length" +
         Starts(5, true)},
    {"CrLf", false, WithCrLf(kNineTable),
     "node 1: broken layout: the row has 28 characters, not 27: it ends in CR LF, not in a line "
     "feed alone; 9 rows have the wrong length, 9 ending in CR LF; the last line differs"},
    {"CrLfAndACell", false, WithField(WithField(kNineTable, 4, 1, "  5"), 4, 9, " IN\r"),
     "node 4: broken layout: the row has 28 characters, not 27: from size 1 on, expected '  4  3  "
     "2  1 IN IN I...', found '  5  3  2  1 IN IN I...'" +
         Starts(4)},
    {"CrLfLastLine", false, Head(9 * kNineLine) + "2\r\n",
     "the last line differs: expected '2', found '2\\r' (a CR LF line end)"},
    {"LastLine", false, Head(9 * kNineLine) + "3\n",
     "the last line differs: expected '2', found '3'"},
    {"LastLineNoFeed", false, Head(9 * kNineLine + 1),
     "the last line differs: expected '2', found '2' with no line feed"},
    {"EndsInARow", false, Head(3 * kNineLine + 16), "ends early, in the row of node 4"},
    {"EndsAfterARow", false, Head(5 * kNineLine), "ends early, after node 5"},
    {"EndsBeforeTheLastLine", false, Head(9 * kNineLine), "ends early, before the last line"},
    {"CellThenEnds", false, WithField(kNineTable, 2, 1, "  3").substr(0, 3 * kNineLine + 16),
     "node 2, size 1: expected '  2', found '  3'" + See(2, 1, 2) + kOneCell +
         "; it ends early, in the row of node 4"},
    {"Empty", false, "", "is empty"},
    {"RunsOn", false, kNineTable + "2\n", "runs on past the last line"},
    {"WordsRight", true, kWords, ""},
    {"WordsPadded", true, kNineTable, ""},
    {"WordsCrLf", true, WithCrLf(kNineTable), ""},
    {"WordsCell", true, WithField(kNineTable, 3, 3, " IN"),
     "node 3, size 3: expected '3', found 'IN'" + See(3, 3, 3) + kOneCell + Starts(3)},
    {"WordsNoNumber", true, WithField(kNineTable, 6, 1, " x1"),
     "node 6, size 1: broken layout: found 'x1', which is no number and no IN" + See(6, 1, 1) +
         kOneCell + Starts(6, true)},
    {"WordsNegative", true, WithField(kNineTable, 3, 2, " -4"),
     "node 3, size 2: expected '4', found '-4', which is no cut at all (a cut is never negative)" +
         See(3, 2, 4) + kOneCell + Starts(3)},
    {"WordsNumberForIN", true, WithField(kNineTable, 6, 2, " -1"),
     "node 6, size 2: expected 'IN', found '-1'" + std::string(kOneCell) + Starts(6, true)},
    {"WordsControl", true, WithField(kNineTable, 2, 2, " \x01 "),
     "node 2, size 2: broken layout: found '\\x01', which is no number and no IN" + See(2, 2, 1) +
         kOneCell + Starts(2)},
    {"WordsLastLine", true, Head(9 * kNineLine) + "02x\n",
     "the last line differs: expected '2', found '02x'"},
    {"WordsEndInARow", true, Head(2 * kNineLine + 5), "ends early, in the row of node 3"},
    {"WordsEndAfterARow", true, Head(5 * kNineLine), "ends early, after node 5"},
    {"WordsEmpty", true, "", "is empty"},
    {"WordsNone", true, " \n\t", "holds no word"},
    {"WordsRunOn", true, kWords + " 2", "runs on past the last line"},
};

class CheckFaults : public testing::TestWithParam<Fault9> {};

// Every way, rows kept and made again, gives the case's message.
TEST_P(CheckFaults, SaidAsTheyAre) {
  const Fault9& c = GetParam();
  Tree tree;
  ASSERT_TRUE(Load(kNine, tree));
  for (bool kept : {true, false}) {
    const Rows<std::uint16_t> rows =
        Gather<std::uint16_t>(tree, kept ? std::vector<char>() : Choose(Units(tree), 0).keep);
    ASSERT_EQ(Right(tree, rows), kNineTable);  // before Fields: the writer frees them
    Fields(n);
    const Sheet<std::uint16_t> s = SheetOf(tree, rows, common::Avx2());
    for (const CheckWay& way : kWays) {
      SCOPED_TRACE(testing::PrintToString(way) + (kept ? ", rows kept" : ", rows made again"));
      EXPECT_EQ(Judged(s, c.file, c.words, way), c.verdict);
    }
    NoFields();
  }
}

INSTANTIATE_TEST_SUITE_P(Nine, CheckFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault9>& c) { return c.param.name; });

// ---- Larger trees: every way one verdict ----

// Row v's cells.
std::vector<int> CellsOf(const Sheet<std::uint16_t>& s, int v) {
  std::vector<std::uint16_t> work(n + 1), spare(n + 1);
  if (nr[v] == 0) return {};
  const std::uint16_t* row =
      RowOf<std::uint16_t>(s.tree, s.rows, v, work.data(), spare.data(), s.wide);
  return std::vector<int>(row, row + nr[v]);
}

// The file with the field of size `size` in row v's line set to text, right
// aligned in the field's width (a longer text widens it); "" bumps its last
// digit.
std::string Changed(std::string file, const Sheet<std::uint16_t>& s, int v, int size,
                    const std::string& text) {
  RowFields f;
  const std::vector<int> cells = CellsOf(s, v);
  std::vector<std::uint16_t> narrow(cells.begin(), cells.end());
  FieldsOf(v, s.rows.extra, narrow.data(), f);
  std::int64_t lo, hi;
  int got;
  const std::int64_t c = size > nr[v]      ? f.part + 3LL * (size - 1 - nr[v])
                         : f.start.empty() ? 3LL * (size - 1)
                                           : f.start[static_cast<std::size_t>(size) - 1];
  FieldAt(f, c, lo, hi, got);
  EXPECT_EQ(got, size);
  const std::size_t at = static_cast<std::size_t>(s.at[static_cast<std::size_t>(v)] + lo);
  const std::size_t width = static_cast<std::size_t>(hi - lo);
  std::string now = file.substr(at, width);
  if (text.empty()) {
    now.back() = now.back() == '9' ? '0' : static_cast<char>(now.back() + 1);
  } else {
    now = std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
  }
  return file.replace(at, width, now);
}

// The table as words, a tab between the words of a row; the word of row
// `at` and size `size` is text, when given.
std::string WordsOf(const Sheet<std::uint16_t>& s, int at = 0, int size = 0,
                    const std::string& text = "") {
  std::string w;
  for (int v = 1; v <= n; ++v) {
    const std::vector<int> cells = CellsOf(s, v);
    for (int j = 1; j <= n; ++j) {
      w += j > 1 ? "\t" : "";
      w += v == at && j == size ? text : j <= nr[v] ? std::to_string(cells[j - 1]) : "IN";
    }
    w += '\n';
  }
  return w + s.last;
}

// The ways the larger trees are compared.
const CheckWay kLargerWays[] = {{true, 1, kSheetBlock},
                                {true, 3, 100},
                                {false, 1, 100},
                                {false, 3, kSheetBlock},
                                {true, 3, 5000}};

// Rows of the right file: mid, the row at its middle, and two, a row with
// size 2 from mid on (else node 1's).
struct MidRows {
  int mid, two;
};
MidRows MidRowsOf(const Sheet<std::uint16_t>& s, const std::string& right) {
  const int mid = RowAt(s, static_cast<std::int64_t>(right.size() / 2));
  int two = mid;
  while (two <= n && nr[two] < 2) ++two;
  return MidRows{mid, two > n ? 1 : two};
}

// Each change of the right file gets one verdict whichever way it is
// compared, and the counts are those of the changes.
void ExpectChangesJudgedAlike(const Sheet<std::uint16_t>& s, const std::string& right) {
  const auto [mid, two] = MidRowsOf(s, right);
  std::string broken = right;
  broken.erase(static_cast<std::size_t>(s.at[mid] + 4), 1);
  std::string split = right;
  split[static_cast<std::size_t>(s.at[mid + 1] + 9)] = '\n';
  const std::pair<const char*, std::string> files[] = {
      {"right", right},
      {"first cell", Changed(right, s, 1, 1, "7")},
      {"two cells", Changed(Changed(right, s, two, 2, "IN"), s, n, n, "0")},
      {"a digit", Changed(right, s, 1, 2, "")},
      {"a row short, cells, no number", Changed(Changed(broken, s, 2, 3, "1"), s, n - 1, 1, "x")},
      {"a line feed in a row", split},
      {"ends in a row", right.substr(0, static_cast<std::size_t>(s.at[mid] + 7))},
      {"ends after a row", right.substr(0, static_cast<std::size_t>(s.at[mid]))},
      {"no last line feed", right.substr(0, right.size() - 1)},
      {"runs on", right + "7\n"},
      {"last line", right.substr(0, static_cast<std::size_t>(s.at[n + 1])) + "1000\n"},
      {"empty", ""},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const std::string want = Judged(s, file, false, kLargerWays[0]);
    EXPECT_EQ(want.empty(), file == right) << want;
    for (const CheckWay& way : kLargerWays)
      EXPECT_EQ(Judged(s, file, false, way), want) << way.block;
  }
  EXPECT_EQ(Judged(s, files[1].second, false, kLargerWays[1]).substr(0, 16), "node 1, size 1: ");
  const std::string twice = Judged(s, files[2].second, false, kLargerWays[2]);
  EXPECT_NE(twice.find("; 2 cells differ in all"), std::string::npos) << twice;
  EXPECT_EQ(Judged(s, broken, false, kLargerWays[1])
                .rfind("node " + std::to_string(mid) + ": broken layout: the row has ", 0),
            0u);
}

// Every cell of a row changed: each counts once, every way.
void ExpectEveryCellCounted(const Sheet<std::uint16_t>& s, const std::string& right) {
  const int mid = MidRowsOf(s, right).mid;
  std::string all = right;
  for (std::int64_t c = s.at[mid]; c < s.at[mid + 1] - 1; ++c) {
    char& x = all[static_cast<std::size_t>(c)];
    x = x >= '0' && x <= '8' ? x + 1 : x == '9' ? '0' : x == 'I' ? 'N' : x == 'N' ? 'I' : x;
  }
  for (const CheckWay& way : kLargerWays) {
    const std::string v = Judged(s, all, false, way);
    EXPECT_NE(v.find("; " + std::to_string(n) + " cells differ in all"), std::string::npos) << v;
  }
}

// As words, whatever the spacing: windows of whole rows and of parts of a
// row, made ahead or by the reader alone, give one verdict.
void ExpectWordsJudgedAlike(const Sheet<std::uint16_t>& s, const std::string& right) {
  const int two = MidRowsOf(s, right).two;
  const std::string words = WordsOf(s);
  const std::string changed = WordsOf(s, two, 2, "IN");
  const std::string half = words.substr(0, words.rfind('\t', words.size() / 2));
  const std::string verdicts[] = {
      "",
      Judged(s, changed, true, kLargerWays[0]),
      Judged(s, half, true, kLargerWays[0]),
      "runs on past the last line",
  };
  const std::string cell = "node " + std::to_string(two) + ", size 2: expected '" +
                           std::to_string(CellsOf(s, two)[1]) +
                           "', found 'IN'; tulm --no-table --at=";
  EXPECT_EQ(verdicts[1].rfind(cell, 0), 0u) << verdicts[1];
  EXPECT_NE(verdicts[1].find("; 1 cell differs in all"), std::string::npos) << verdicts[1];
  EXPECT_EQ(verdicts[2].rfind("ends early, in the row of node ", 0), 0u) << verdicts[2];
  const std::string texts[] = {words, changed, half, words + " x"};
  for (const CheckWay& way : {kLargerWays[0], kLargerWays[2], kLargerWays[3]}) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Judged(s, texts[i], true, way), verdicts[i]);
  }
}

// On a star of 1100 nodes (its first row has fields of four characters and
// more), a broom, a caterpillar and a random tree, with every row kept and
// with rows made again: each change of the right file gets one verdict
// whichever way it is compared, and the counts are those of the changes.
TEST(CheckInProcess, EveryWayOneVerdict) {
  std::mt19937 rng(7);
  Tree tree;
  const std::pair<const char*, int> trees[] = {
      {"star", 1100}, {"broom", 500}, {"caterpillar", 500}, {"random", 500}};
  for (auto [shape, nodes] : trees) {
    ASSERT_TRUE(Load(ShapeInput(shape, nodes, 20, true, rng), tree));
    for (double budget : {-1.0, 0.0}) {
      SCOPED_TRACE(std::string(shape) + (budget < 0 ? ", every row kept" : ", rows made again"));
      const std::vector<char> keep =
          budget >= 0 ? Choose(Units(tree), budget).keep : std::vector<char>();
      const Rows<std::uint16_t> rows = Gather<std::uint16_t>(tree, keep);
      const std::string right = Right(tree, rows);
      Fields(n);
      const Sheet<std::uint16_t> s = SheetOf(tree, rows, common::Avx2());
      ExpectChangesJudgedAlike(s, right);
      ExpectEveryCellCounted(s, right);
      ExpectWordsJudgedAlike(s, right);
      NoFields();
    }
  }
}

// Told of more threads than its regions have (this one alone; under an
// OMP_THREAD_LIMIT below 8, as ctest runs it once, that many of 8), every
// comparison ends with the verdict it has on one thread: no part waits for
// a thread that never runs.
TEST(CheckInProcess, SmallerTeamSameVerdict) {
  std::mt19937 rng(3);
  Tree tree;
  ASSERT_TRUE(Load(ShapeInput("caterpillar", 300, 20, true, rng), tree));
  const Rows<std::uint16_t> rows = Gather<std::uint16_t>(tree, Choose(Units(tree), 0).keep);
  const std::string right = Right(tree, rows);
  Fields(n);
  const Sheet<std::uint16_t> s = SheetOf(tree, rows, common::Avx2());
  std::string cell = right, row = right;
  cell[static_cast<std::size_t>(s.at[150] + 2)] = '9';
  row.erase(static_cast<std::size_t>(s.at[100] + 5), 1);
  const std::string words = WordsOf(s), changed = WordsOf(s, 1, 2, "IN");
  const std::pair<std::string, bool> files[] = {
      {right, false}, {cell, false},   {row, false}, {right.substr(0, right.size() / 2), false},
      {words, true},  {changed, true}, {"", true},   {words.substr(0, words.size() / 3), true}};
  const bool limited = omp_get_thread_limit() < 8;
  for (const auto& [file, asWords] : files) {
    for (bool inPlace : {true, false}) {
      const std::string one = Judged(s, file, asWords, CheckWay{inPlace, 1, 200}, Told::kTold);
      EXPECT_EQ(Judged(s, file, asWords, CheckWay{inPlace, 4, 200}, Told::kAlone), one)
          << "alone, told of 4";
      if (limited) {
        EXPECT_EQ(Judged(s, file, asWords, CheckWay{inPlace, 8, 200}, Told::kTold), one)
            << omp_get_thread_limit() << " threads at most, told of 8";
      }
    }
  }
  NoFields();
}

// The comparison in the process, tree after tree of up to 12 nodes: the
// right table agrees; a table with one cell changed names that cell, and
// the fault starts in its row (the only one that differs), as words too.
TEST(CheckInProcess, NamesTheChangedCell) {
  std::mt19937 rng(11);
  Tree tree;
  int cases = 0;
  for (int nodes = 1; nodes <= 12; ++nodes) {
    for (const char* shape : {"random", "caterpillar", "star", "path"}) {
      ASSERT_TRUE(Load(ShapeInput(shape, nodes, 1 + nodes / 2, true, rng), tree));
      const Rows<std::uint16_t> rows = Gather<std::uint16_t>(tree, std::vector<char>());
      const std::string right = Right(tree, rows);
      const int v = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
      const int size = 1 + static_cast<int>(rng() % static_cast<unsigned>(n));
      std::string wrong = right;
      const std::size_t line = 3 * static_cast<std::size_t>(n) + 1;  // no field is wider
      wrong.replace(line * (v - 1) + 3 * (size - 1), 3, size <= nr[v] ? " IN" : "  0");
      for (bool words : {false, true}) {
        SCOPED_TRACE(std::string(shape) + " of " + std::to_string(nodes) +
                     (words ? ", words" : ""));
        for (const std::string* file : {&right, static_cast<const std::string*>(&wrong)}) {
          const int fd = TextFile(*file);
          const FoundCheck c = CheckFound(tree, fd, words, "tulm.in");
          close(fd);
          EXPECT_EQ(c.err, 0);
          EXPECT_EQ(c.answer.cut, rows.answer.cut);
          if (file == &right) {
            EXPECT_EQ(c.verdict, "");
            EXPECT_EQ(c.node, 0);
            continue;
          }
          EXPECT_EQ(c.verdict.rfind("node " + std::to_string(v) + ", size " + std::to_string(size) +
                                        ": expected ",
                                    0),
                    0u)
              << c.verdict;
          EXPECT_EQ(c.node, v);
          EXPECT_EQ(c.size, size);
          EXPECT_EQ(c.start, v);
          ++cases;
        }
      }
    }
  }
  EXPECT_EQ(cases, 2 * 12 * 4);
}

// The command that shows a cell's piece names INPUT as a shell reads it.
TEST(CheckInProcess, HintQuotesInputForTheShell) {
  Tree tree;
  ASSERT_TRUE(Load(kNine, tree));
  const std::pair<const char*, const char*> names[] = {
      {"tree.in", " tree.in /dev/null shows"},
      {"dir/a-b_c.in", " dir/a-b_c.in /dev/null shows"},
      {"my tree's.in", " 'my tree'\\''s.in' /dev/null shows"},
  };
  for (const auto& [name, shown] : names) {
    const int fd = TextFile(WithField(kNineTable, 4, 3, " IN"));
    const FoundCheck c = CheckFound(tree, fd, false, name);
    close(fd);
    EXPECT_NE(c.verdict.find(std::string("tulm --no-table --at=4,3 --piece=-") + shown),
              std::string::npos)
        << c.verdict;
  }
}

}  // namespace
}  // namespace tulm
