// libFuzzer target: any bytes read as "tulm.in" end in a report or a refusal,
// never a crash, a hang or a sanitizer report. Trees of up to 100 nodes are
// also checked against the plain row-copying merge: every row, kept or made
// again under a budget the input picks, in both cell widths; the table
// written both ways; the capped merge's answer; and the piece's cut, the
// same from the capped merge's walk as from the plan's.
// Every table is cleared first, so each input is handled as a fresh run would.
// Needs: a fuzzing build (-DFUZZ=ON, clang). Time: an input of n nodes up to
// O(n^3) for the plain merge (n <= 100), O(n^2) for the table (n <= 2000).
// Memory: the table's rows, the plain merge's (n + 1)^2 cells. Threads: up
// to three.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/text_file.h"
#include "testkit/tulm_line.h"
#include "testkit/tulm_reference.h"
#include "tulm/line/capped.h"
#include "tulm/line/layout.h"
#include "tulm/piece/piece.h"
#include "tulm/table/rows.h"
#include "tulm/table/write.h"
#include "tulm/tree/read.h"
#include "tulm/tree/tables.h"

namespace {

template <class Cell>
bool RowsMatch(const tulm::Tree& tree, const std::vector<char>& keep, const tulm::CutTable& want) {
  using namespace tulm;
  const Rows<Cell> rows = Gather<Cell>(tree, keep);
  std::vector<Cell> work(n + 1), spare(n + 1);
  for (int v = 1; v <= n; ++v) {
    if (nr[v] == 0) continue;
    const Cell* row = RowOf<Cell>(tree, rows, v, work.data(), spare.data(), common::Avx2());
    for (int s = 1; s <= nr[v]; ++s) {
      if (static_cast<long long>(row[s - 1]) != want[v][s]) return false;
    }
  }
  return true;
}

// The table written both ways, into sink: in order on size % 3 helpers,
// and placed as rows finish on size % 2.
void WriteBothWays(const tulm::Tree& tree, int sink, std::size_t size) {
  using namespace tulm;
  std::int64_t length = 0;
  const Rows<std::uint16_t> all = Gather<std::uint16_t>(tree, {});
  if (Ordered<std::uint16_t>(Target{sink, 0, false}, static_cast<int>(size % 3), tree, all,
                             length) != 0) {
    std::abort();
  }
  const Rows<std::uint16_t> none =
      Gather<std::uint16_t>(tree, std::vector<char>(static_cast<std::size_t>(n) + 1, 0));
  if (Placed<std::uint16_t>(Target{sink, 0, true}, static_cast<int>(size % 2), tree, none,
                            length) != 0) {
    std::abort();
  }
}

// The answer alone and its piece against want, on one thread and on three
// that split the work from the first node and every light subtree on
// (testkit's Tiny knobs, the piece's choices kept in room that size picks).
void CheckAlone(const tulm::Tree& tree, const tulm::CutTable& want, std::size_t size) {
  using namespace tulm;
  common::Team one{1}, three{3};
  Split tiny = Tiny();
  tiny.choiceBytes = static_cast<double>(size % 2) * 64;
  const Layout lay = Lay(t, sons, one), lay3 = Lay(t, sons, three, 1);
  int at = 0, at3 = 0;
  const Answer answer = Capped<std::uint16_t>(lay, one, nullptr, &at);
  const Answer answer3 = Capped<std::uint16_t>(lay3, three, nullptr, &at3, common::Avx2(), tiny);
  if (answer.cut != LeastOf(want) || answer3.cut != answer.cut || answer3.top != answer.top) {
    std::abort();
  }
  const std::vector<int> piece = Piece(lay, at, answer, one);
  if (answer.top != 0 && (static_cast<int>(piece.size()) != P || CutOf(piece, nr) != answer.cut)) {
    std::abort();
  }
  if (Piece(lay3, at3, answer3, three, nullptr, common::Avx2(), tiny) != piece) std::abort();
  if (Piece(WalkOf(tree, answer), answer, one) != piece) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  static int sink = open("/dev/null", O_WRONLY);
  Clear();
  std::string text(reinterpret_cast<const char*>(data), size);
  // A count past 2^22 nodes makes tables past the fuzzer's memory limit as
  // soon as one pair names a high node; the reader's refusals are the same
  // below it.
  if (std::strtoll(text.c_str(), nullptr, 10) > (1 << 22)) return 0;
  const int fin = TextFile(text);
  if (fin < 0 || sink < 0) std::abort();
  common::Team one{1};
  // The table is n^2 fields: larger inputs are read and planned only.
  if (Read(fin, one).empty()) {
    const Tree tree = Plan();
    if (n <= 2000) WriteBothWays(tree, sink, size);
    if (n <= 100) {
      const CutTable want = PlainCuts();
      const std::vector<char> keep =
          Choose(Units(tree), static_cast<double>(size % 7) * n / 3).keep;
      if (!RowsMatch<std::uint16_t>(tree, keep, want) ||
          !RowsMatch<std::uint32_t>(tree, keep, want)) {
        std::abort();
      }
      CheckAlone(tree, want, size);
    }
  }
  close(fin);
  return 0;
}
