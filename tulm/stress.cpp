// tulm's Oracle for --stress (stress.h).
#include "tulm/stress.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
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

constexpr int kMostStressNodes = 2000;  // 12 MB of table a case

// The search's cases share the program's tables: one at a time.
struct CaseTables {
  std::mutex lock;
  int in = -1;     // the case's input, as the reader takes it
} cases;

// bytes into descriptor *fd (a file in memory, made once), from its start.
int InMemory(int* fd, const std::string& bytes) {
  if (*fd < 0) *fd = memfd_create("case", MFD_CLOEXEC);
  if (*fd < 0 || ftruncate(*fd, 0) != 0) return -1;
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t w = pwrite(*fd, bytes.data() + put, bytes.size() - put, static_cast<off_t>(put));
    if (w <= 0) return -1;
    put += static_cast<std::size_t>(w);
  }
  return lseek(*fd, 0, SEEK_SET) == 0 ? *fd : -1;
}

// The case's text into the tables and its plan; "" or the reader's refusal.
std::string LoadCase(const std::string& text, Tree& tree) {
  Clear();
  const int fd = InMemory(&cases.in, text);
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

std::string ExpectAlone(const std::string& text) {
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
    if (len > 0) Format(out, RowOf<std::uint16_t>(tree, rows, v, work.get(), spare.get(), wide), len, 0, wide);
    table.append(out.data(), out.size);
    table.append(Tail(len), 3 * static_cast<std::size_t>(n - len) + 1);
  }
  table += std::to_string(rows.answer.cut) + "\n";
  return table;
}

std::string DifferAlone(const std::string& text, const std::string&, const std::string& found,
                  bool words, int& node, int& size) {
  node = size = 0;
  Tree tree;
  if (!LoadCase(text, tree).empty()) return "";
  common::Job j;
  j.prog = "tulm";
  j.args.check = "found.out";
  j.args.tokens = words;
  j.team.asked = 1;
  j.check = memfd_create("found", MFD_CLOEXEC);
  if (j.check < 0 || InMemory(&j.check, found) < 0) return "";
  Answer answer;
  std::string verdict;
  CheckTable(j, tree, answer, verdict);
  if (j.check >= 0) close(j.check);  // else a refusal closed it
  if (std::sscanf(verdict.c_str(), "node %d, size %d:", &node, &size) != 2) node = size = 0;
  return verdict;
}

std::string PictureAlone(const std::string& text, int node, int size) {
  Tree tree;
  if (!LoadCase(text, tree).empty()) return "";
  const Walk whole = WalkOf(tree, Answer{kNone, 1});
  const Preorder drawn{whole.node.data(), whole.size.data(), whole.single.data(),
                       static_cast<int>(whole.node.size())};
  const int reached = static_cast<int>(tree.order.size());
  common::Team one;
  one.asked = 1;
  Answer answer;
  if (node >= 1 && node <= n && size >= 1 && size <= nr[static_cast<std::size_t>(node)]) {
    // The witness of that cell: a least-cut piece of size nodes topped by node.
    const Rows<std::uint16_t> rows = Gather<std::uint16_t>(tree, {}, 1);
    std::unique_ptr<std::uint16_t[]> work(new std::uint16_t[static_cast<std::size_t>(n) + 1]);
    std::unique_ptr<std::uint16_t[]> spare(new std::uint16_t[static_cast<std::size_t>(n) + 1]);
    const std::uint16_t* row = RowOf<std::uint16_t>(tree, rows, node, work.get(), spare.get(), common::Avx2());
    answer = Answer{row[size - 1], node};
    P = size;
  } else {
    answer = Gather<std::uint16_t>(tree, {}, 1).answer;
  }
  const std::vector<int> piece = Piece(WalkOf(tree, answer), answer, one);
  std::string dot = Dot(drawn, reached, piece, answer);
  if (node != 0) {
    // Its title says which cell the piece is the witness of.
    const std::size_t at = dot.find("label=\"");
    const std::size_t end = at == std::string::npos ? at : dot.find('"', at + 7);
    if (end != std::string::npos) {
      dot.replace(at + 7, end - at - 7,
                  "node " + std::to_string(node) + ", size " + std::to_string(size) +
                      ": a least-cut piece, cut by " + std::to_string(answer.cut) +
                      (answer.cut == 1 ? " edge" : " edges"));
    }
  }
  return dot;
}

std::string Expect(const std::string& text) {
  return common::OneAtATime(cases.lock, [&] { return ExpectAlone(text); });
}

std::string Differ(const std::string& text, const std::string& right, const std::string& found,
                  bool words, int& node, int& size) {
  return common::OneAtATime(cases.lock,
                       [&] { return DifferAlone(text, right, found, words, node, size); });
}

std::string Picture(const std::string& text, int node, int size) {
  return common::OneAtATime(cases.lock, [&] { return PictureAlone(text, node, size); });
}

}  // namespace

int Stress(common::Job& j) {
  const common::Oracle o{"tulm",  "tulm.in", "0-tulm.out", "tulm-case", common::Rules::kTulm,
                         kMostStressNodes, ParamRange, ParamRange, ParamsApart, Expect, Differ, Picture};
  return common::Stress(o, j.args, j.env);
}

}  // namespace tulm
