// tulm's comparison of FILE with the table, every way it can run: in place
// and in order, on one thread and on three, in blocks of the run's size and
// in blocks far shorter than a line (lines cut into pieces), with rows kept
// and made again, on trees with fields of four characters and more. Each
// way gives the same verdict on the same FILE, and the counts are those of
// the changes made.
#include "common/check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "testkit/shapes.h"
#include "testkit/text_file.h"
#include "testkit/tulm_load.h"
#include "tulm/check/sheet.h"
#include "tulm/check/tally.h"
#include "tulm/tree/read.h"
#include "tulm/table/fields.h"
#include "tulm/table/rows.h"
#include "tulm/table/write.h"
#include "tulm/tree/tables.h"

namespace tulm {
namespace {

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

// One way to compare.
struct Way {
  bool inPlace;
  int threads;
  std::int64_t piece;
};

std::string Judged(const Sheet<std::uint16_t>& s, const std::string& file, bool words,
                   const Way& way) {
  const int fd = TextFile(file);
  common::Source src = common::OpenSource(fd);
  src.seek = way.inPlace;
  common::Team team{way.threads};
  const int threads = way.threads > 1 ? common::TeamSize(team) : 1;
  Tally tally;
  EXPECT_EQ(Compare(s, src, words, threads, tally, way.piece), 0);
  close(fd);
  return Verdict(tally, words);
}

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
  f.Of(v, s.rows.extra, narrow.data());
  std::int64_t lo, hi;
  int got;
  const std::int64_t c = size > nr[v]      ? f.part + 3LL * (size - 1 - nr[v])
                         : f.start.empty() ? 3LL * (size - 1)
                                           : f.start[static_cast<std::size_t>(size) - 1];
  f.At(c, lo, hi, got);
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
std::string Words(const Sheet<std::uint16_t>& s, int at = 0, int size = 0,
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

TEST(Check, EveryWayGivesOneVerdict) {
  std::mt19937 rng(7);
  const Way ways[] = {
      {true, 1, kPiece}, {true, 3, 100}, {false, 1, 100}, {false, 3, kPiece}, {true, 3, 5000}};
  Tree tree;
  // The star's first row has fields of four characters and more.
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
      const Sheet<std::uint16_t> s(tree, rows, common::Avx2());
      // The first row is the heavy path's top: its sizes past a few reach
      // the widest fields of the tree.
      const int mid = s.RowAt(right.size() / 2);
      int two = mid;  // a row with size 2, past the middle or else node 1's
      while (two <= n && nr[two] < 2) ++two;
      if (two > n) two = 1;
      const std::size_t cut = static_cast<std::size_t>(s.at[mid] + 7);
      std::string broken = right;
      broken.erase(static_cast<std::size_t>(s.at[mid] + 4), 1);
      std::string split = right;
      split[static_cast<std::size_t>(s.at[mid + 1] + 9)] = '\n';
      const std::string files[] = {
          right,
          Changed(right, s, 1, 1, "7"),
          Changed(Changed(right, s, two, 2, "IN"), s, n, n, "0"),
          Changed(right, s, 1, 2, ""),
          Changed(Changed(broken, s, 2, 3, "1"), s, n - 1, 1, "x"),
          split,
          right.substr(0, cut),
          right.substr(0, static_cast<std::size_t>(s.at[mid])),
          right.substr(0, right.size() - 1),
          right + "7\n",
          right.substr(0, static_cast<std::size_t>(s.at[n + 1])) + "1000\n",
          "",
      };
      for (const std::string& file : files) {
        const std::string want = Judged(s, file, false, ways[0]);
        EXPECT_EQ(want.empty(), file == right) << want;
        for (const Way& way : ways) {
          EXPECT_EQ(Judged(s, file, false, way), want) << "in place " << way.inPlace << ", threads "
                                                       << way.threads << ", piece " << way.piece;
        }
      }
      EXPECT_EQ(Judged(s, Changed(right, s, 1, 1, "7"), false, ways[1]).substr(0, 16),
                "node 1, size 1: ");
      const std::string twice =
          Judged(s, Changed(Changed(right, s, two, 2, "IN"), s, n, n, "0"), false, ways[2]);
      EXPECT_NE(twice.find("; 2 cells differ in all"), std::string::npos) << twice;
      EXPECT_EQ(Judged(s, broken, false, ways[1])
                    .rfind("node " + std::to_string(mid) + ": broken layout: the row has ", 0),
                0u);
      // Every cell of a row changed: each counts once.
      std::string all = right;
      for (std::int64_t c = s.at[mid]; c < s.at[mid + 1] - 1; ++c) {
        char& x = all[static_cast<std::size_t>(c)];
        x = x >= '0' && x <= '8' ? x + 1 : x == '9' ? '0' : x == 'I' ? 'N' : x == 'N' ? 'I' : x;
      }
      for (const Way& way : ways) {
        const std::string v = Judged(s, all, false, way);
        EXPECT_NE(v.find("; " + std::to_string(n) + " cells differ in all"), std::string::npos)
            << v;
      }
      // As words, whatever the spacing: windows of whole rows and of pieces
      // of a row, made ahead or by the reader alone.
      const std::string words = Words(s);
      const std::string changed = Words(s, two, 2, "IN");
      const std::string half = words.substr(0, words.rfind('\t', words.size() / 2));
      const std::string verdicts[] = {
          "",
          "node " + std::to_string(two) + ", size 2: expected '" +
              std::to_string(CellsOf(s, two)[1]) + "', found 'IN'; 1 cell differs in all",
          Judged(s, half, true, ways[0]),
          "runs on past the last line",
      };
      EXPECT_EQ(verdicts[2].rfind("ends early, in the row of node ", 0), 0u) << verdicts[2];
      const std::string texts[] = {words, changed, half, words + " x"};
      for (const Way& way : {ways[0], ways[2], ways[3]}) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Judged(s, texts[i], true, way), verdicts[i]);
      }
      NoFields();
    }
  }
}

}  // namespace
}  // namespace tulm
