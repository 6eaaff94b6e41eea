// The window joins of the answer alone against plain scalar loops: every
// way JoinDown takes (one to four k in registers, five or more four blocks
// at a time, the masked edges, the cells left at the bottom), both cell
// widths, both builds, in place and from a copy, over slices of the new
// window, with a window flush against its storage's padding, whose cells
// hold values below every cut; and the many leaves' sliding least.
// Needs: tulm/line/window.h and the loops' builds. Time: well under a
// second. Memory: windows of a few hundred cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "testkit/tulm_load.h"
#include "tulm/line/window.h"

namespace tulm {
namespace {

// A row's storage: sizes first - kPad .. last + kPad, size s at cells[off + s].
template <class Cell>
struct Storage {
  std::vector<Cell> cells;
  std::ptrdiff_t off = 0;
};

// Storage for sizes first..last, the window lo..hi holding cuts of least
// to least + 996, every other cell (the padding too) 0 to 2: a lane that is
// not masked off would bring one into a least.
template <class Cell>
Storage<Cell> WindowRow(int first, int last, int lo, int hi, std::mt19937& rng, int least = 3) {
  Storage<Cell> row;
  row.cells.resize(static_cast<std::size_t>(last - first + 1 + 2 * kPad));
  row.off = kPad - first;
  for (int s = first - kPad; s <= last + kPad; ++s) {
    const bool in = s >= lo && s <= hi;
    row.cells[static_cast<std::size_t>(s + row.off)] =
        static_cast<Cell>(in ? least + rng() % 997 : rng() % 3);
  }
  return row;
}

// Sizes t0..t1 of the join, one by one, from A as it was.
template <class Cell>
std::vector<Cell> ScalarWindowJoin(const Storage<Cell>& row, int lo, int hi, Cell lift,
                                   const std::vector<Cell>& w, int kLo, int kHi, int t0, int t1) {
  std::vector<Cell> out;
  for (int s = t0; s <= t1; ++s) {
    Cell best = kAboveCuts<Cell>;
    if (s >= lo && s <= hi) {
      best = static_cast<Cell>(row.cells[static_cast<std::size_t>(s + row.off)] + lift);
    }
    for (int k = kLo; k <= kHi; ++k) {
      if (s - k < lo || s - k > hi) continue;
      const Cell c = static_cast<Cell>(row.cells[static_cast<std::size_t>(s - k + row.off)] +
                                       w[static_cast<std::size_t>(k - kLo)]);
      if (c < best) best = c;
    }
    out.push_back(best);
  }
  return out;
}

struct JoinCase {
  int lo, hi;      // the row's window
  int kLo, kHi;    // the child's
  int liftValue;   // 0 to 2 below a cut, as a node's lift can be
};

// Windows of every length around a vector's lanes (16 narrow, 8 wide),
// with one to four k and more, from size 1 and from far up.
const JoinCase kJoins[] = {
    {1, 1, 1, 1, -1},     {1, 5, 1, 1, 0},      {1, 40, 1, 2, 3},    {7, 90, 2, 4, -2},
    {1, 130, 3, 5, 1},    {20, 300, 1, 3, 0},   {1, 300, 1, 4, -1},  {5, 21, 1, 9, 2},
    {1, 64, 1, 64, 0},    {50, 400, 1, 40, -1}, {300, 310, 2, 90, 1}, {1, 17, 16, 16, 0},
    {100, 1000, 7, 7, 2}, {1, 600, 100, 350, -2},
};

template <class Cell>
void CheckJoins(bool wide) {
  std::mt19937 rng(11);
  for (const JoinCase& c : kJoins) {
    const int top = c.hi + c.kHi;  // the new window reaches this far at most
    const Cell lift = static_cast<Cell>(c.liftValue);
    std::vector<Cell> w;
    for (int k = c.kLo; k <= c.kHi; ++k) w.push_back(static_cast<Cell>(rng() % 500));
    // The whole new window, its top and bottom, and slices of it.
    const std::vector<std::pair<int, int>> ranges = {
        {c.lo, top}, {c.lo + 1, top - 1}, {c.lo + c.kLo, top}, {c.lo, c.lo + (top - c.lo) / 3},
        {c.lo + (top - c.lo) / 3 + 1, top - 2}, {top, top}};
    for (const auto& range : ranges) {
      const int t0 = range.first, t1 = range.second;
      if (t0 > t1) continue;
      for (const bool inPlace : {true, false}) {
        Storage<Cell> row = WindowRow<Cell>(c.lo, top, c.lo, c.hi, rng);
        const std::vector<Cell> want =
            ScalarWindowJoin(row, c.lo, c.hi, lift, w, c.kLo, c.kHi, t0, t1);
        Storage<Cell> out = inPlace ? row : WindowRow<Cell>(c.lo, top, c.lo, c.hi, rng);
        Cell* o = out.cells.data();
        const Cell* from = inPlace ? o : row.cells.data();
        const Cell* wk = w.data();
        common::Dispatch(wide, [&]() TREES_INLINE_BODY {
          JoinDown(o, out.off, from, row.off, c.lo, c.hi, lift, wk, c.kLo, c.kHi, t0, t1);
        });
        for (int s = t0; s <= t1; ++s) {
          ASSERT_EQ(out.cells[static_cast<std::size_t>(s + out.off)],
                    want[static_cast<std::size_t>(s - t0)])
              << "window " << c.lo << ".." << c.hi << ", k " << c.kLo << ".." << c.kHi
              << ", sizes " << t0 << ".." << t1 << ", size " << s << (inPlace ? ", in place" : "")
              << (wide ? ", AVX2" : "");
        }
      }
    }
  }
}

TEST(WindowJoin, MatchesAPlainLoopNarrow) {
  for (const bool wide : Builds()) CheckJoins<std::uint16_t>(wide);
}

TEST(WindowJoin, MatchesAPlainLoopWide) {
  for (const bool wide : Builds()) CheckJoins<std::uint32_t>(wide);
}

// k leaves of single cut 1 joined at once: size s takes j of them, j nodes
// and j less in the cut, for the best j; in place, upwards, over slices.
// (A row that k leaves join has cuts of k or more.)
template <class Cell>
void CheckManyLeaves() {
  std::mt19937 rng(12);
  std::vector<std::pair<long long, int>> queue;
  for (const auto& [lo, hi, k] : {std::tuple{1, 1, 16}, std::tuple{1, 50, 16},
                                  std::tuple{30, 200, 17}, std::tuple{1, 100, 400}}) {
    const int lift = 3;
    const int top = hi + k;
    for (const auto& [t0, t1] : {std::pair{lo, top}, std::pair{lo + 5, top - 7}}) {
      Storage<Cell> row = WindowRow<Cell>(lo, top, lo, hi, rng, k);
      std::vector<Cell> want;
      for (int s = t0; s <= t1; ++s) {
        long long best = kAboveCuts<Cell>;
        for (int j = 0; j <= k; ++j) {
          if (s - j < lo || s - j > hi) continue;
          const long long c = row.cells[static_cast<std::size_t>(s - j + row.off)] + lift - j;
          best = std::min(best, c);
        }
        want.push_back(static_cast<Cell>(best));
      }
      JoinManyLeaves(row.cells.data(), row.off, lo, hi, lift, k, t0, t1, queue);
      for (int s = t0; s <= t1; ++s) {
        ASSERT_EQ(row.cells[static_cast<std::size_t>(s + row.off)],
                  want[static_cast<std::size_t>(s - t0)])
            << "window " << lo << ".." << hi << ", " << k << " leaves, size " << s;
      }
    }
  }
}

TEST(WindowJoin, ManyLeavesMatchAPlainLoop) {
  CheckManyLeaves<std::uint16_t>();
  CheckManyLeaves<std::uint32_t>();
}

}  // namespace
}  // namespace tulm
