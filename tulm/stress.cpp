// tulm's Oracle for --stress (stress.h): its table of a case, the check's
// comparison and the drawing of a cell's witness, each on a team of one
// under the cases' lock.
// Needs: nothing. Time: O(n^2) a case. Memory: the tables and the table's
// text of one case. Threads: any of the search's, one at a time.
#include "tulm/stress.h"


#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/cpu.h"
#include "common/stress/stress.h"
#include "tulm/check/check.h"
#include "tulm/piece/dot.h"
#include "tulm/piece/piece.h"
#include "tulm/table/fields.h"
#include "tulm/table/rows.h"
#include "tulm/tree/read.h"
#include "tulm/tree/tables.h"

namespace tulm {

namespace {

constexpr int kMostTulmCase = 2000;  // nodes of the largest tree --nodes may ask for: 12 MB of table

// The files in memory that hand a case to the program's reader and its
// comparison: made once, emptied for each case (the search calls one at a time).
struct Handed {
  int in = -1;     // the case's input, as the reader takes it
  int found = -1;  // the answer found, as the comparison reads it
} handed;

// The case's text into the tables and its plan; "" or the reader's refusal.
std::string LoadCase(const std::string& text, Tree& tree) {
  Clear();
  const int fd = common::MemoryFile(&handed.in, text);
  if (fd < 0) return "cannot hold the case";
  common::Team one;
  one.asked = 1;
  const std::string why = Read(fd, one);
  if (why.empty()) tree = Plan();
  return why;
}

void ParamRange(int count, long long& low, long long& high) {
  low = 1;
  high = count;
}

std::vector<long long> ParamsApart(int count) { return {1, count}; }

std::string Expect(const std::string& text) {
  Tree tree;
  const std::string why = LoadCase(text, tree);
  if (!why.empty()) return "refused: " + why + "\n";
  const bool wide = common::Avx2();
  const Rows<std::uint16_t> rows = Gather<std::uint16_t>(tree, {}, 1, wide);
  Fields(n);
  Text out;
  std::unique_ptr<std::uint16_t[]> work(new std::uint16_t[static_cast<std::size_t>(n) + 1]);
  std::unique_ptr<std::uint16_t[]> spare(new std::uint16_t[static_cast<std::size_t>(n) + 1]);
  std::string table;
  for (int v = 1; v <= n; ++v) {
    const int len = nr[static_cast<std::size_t>(v)];
    out.size = 0;
    if (len > 0)
      Format(out, RowOf<std::uint16_t>(tree, rows, v, work.get(), spare.get(), wide), len, 0, wide);
    table.append(out.data(), out.size);
    table.append(Tail(len), 3 * static_cast<std::size_t>(n - len) + 1);
  }
  table += std::to_string(rows.answer.cut) + "\n";
  return table;
}

std::string CompareCase(const std::string& text, const std::string&, const std::string& found,
                        bool words, int& node, int& size) {
  node = size = 0;
  Tree tree;
  if (!LoadCase(text, tree).empty()) return "";
  const int fd = common::MemoryFile(&handed.found, found);
  if (fd < 0) return "";
  const FoundCheck c = CheckFound(tree, fd, words, "");
  node = c.node;
  size = c.size;
  return c.verdict;
}

// The drawing of the case: a witness of the cell node, size (a least-cut
// piece of size nodes topped by node) when that cell is one, else the least
// piece of P nodes.
std::string Picture(const std::string& text, int node, int size) {
  Tree tree;
  if (!LoadCase(text, tree).empty()) return "";
  const Preorder drawn = WalkOf(tree, Answer{kNone, 1});
  const int reached = static_cast<int>(tree.order.size());
  common::Team one;
  one.asked = 1;
  if (node >= 1 && node <= n && size >= 1 && size <= nr[static_cast<std::size_t>(node)]) {
    const Witness w = WitnessAt(WalkOf(tree, Answer{kNone, node}), size, one);
    return Dot(drawn, reached, w.piece, Answer{w.cut, node}, size);
  }
  const Answer answer = Gather<std::uint16_t>(tree, {}, 1).answer;
  return Dot(drawn, reached, Piece(WalkOf(tree, answer), answer, one), answer);
}

}  // namespace

int Stress(common::Job& j) {
  const common::Oracle o{
      "tulm",           "tulm.in",  "0-tulm.out", "tulm-case", common::kTulm,
      kMostTulmCase,    ParamRange, ParamRange,   ParamsApart, Expect,
      CompareCase,      Picture};
  return common::Stress(o, j.args, j.env);
}

}  // namespace tulm
