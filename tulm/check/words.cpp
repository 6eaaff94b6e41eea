// FILE compared as words (--tokens): the team copies the rows' cells ahead
// into windows (ring.h) while this thread reads FILE's words in order, the
// n words of node 1's row first, and compares each with its cell: the same
// digits, leading zeros aside, or IN past the node's subtree size; then the
// answer. Spacing and line breaks play no part.
// Needs: a Sheet (sheet.h); FILE read from its start.
// Time: a few steps a byte of FILE, and the cells copied. Memory: the
// ring's windows, FILE's buffer. Threads: the calling thread reads; the rest
// of the region, however many it has, copy cells.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/progress.h"
#include "common/text.h"
#include "tulm/check/ring.h"
#include "tulm/check/sheet.h"
#include "tulm/table/geometry.h"

namespace tulm {

namespace {

constexpr std::uint64_t kBig = std::uint64_t{1} << 60;  // a value past every cell

// The cells of sizes lo + 1..hi of rows v0..v1 - 1, hi - lo a row.
template <class Cell>
struct CellWindow {
  int v0 = 0, v1 = 0, lo = 0, hi = 0;
  std::vector<Cell> cells;
  std::unique_ptr<Maker<Cell>> m;
};

// Windows of whole rows while a row has at most cells cells, else of parts
// of a row.
struct WordWindows {
  int cells, group, parts;  // cells a window at most; rows a window, or 0; windows a row
  std::int64_t count;
};

inline WordWindows WindowsOf(int most) {
  WordWindows ww;
  ww.cells = most;
  ww.group = n <= most ? most / n : 0;
  ww.parts = (n + most - 1) / most;
  ww.count = ww.group > 0 ? (n + ww.group - 1) / ww.group : static_cast<std::int64_t>(n) * ww.parts;
  return ww;
}

// The rows and sizes of window k.
template <class Cell>
void PlaceWindow(const WordWindows& ww, std::int64_t k, CellWindow<Cell>& w) {
  if (ww.group > 0) {
    w.v0 = 1 + static_cast<int>(k * ww.group);
    w.v1 = std::min(n + 1, w.v0 + ww.group);
    w.lo = 0;
    w.hi = n;
  } else {
    w.v0 = 1 + static_cast<int>(k / ww.parts);
    w.v1 = w.v0 + 1;
    w.lo = static_cast<int>(k % ww.parts) * ww.cells;
    w.hi = std::min(n, w.lo + ww.cells);
  }
}

// Window k's cells copied out of their rows.
template <class Cell>
void MakeCells(const Sheet<Cell>& s, const WordWindows& ww, std::int64_t k, CellWindow<Cell>& w) {
  PlaceWindow(ww, k, w);
  if (!w.m) w.m.reset(new Maker<Cell>(s.tree, s.rows, s.wide, 0));
  const std::size_t span = static_cast<std::size_t>(w.hi - w.lo);
  w.cells.resize(span * static_cast<std::size_t>(w.v1 - w.v0));
  for (int v = w.v0; v < w.v1; ++v) {
    const int top = std::min(nr[v], w.hi);
    if (top <= w.lo) continue;
    const Cell* row = w.m->Get(v);
    std::copy(row + w.lo, row + top,
              w.cells.begin() + static_cast<std::ptrdiff_t>(span * (v - w.v0)));
  }
}

// The reading thread's state.
template <class Cell>
struct Worder {
  const Sheet<Cell>& s;
  Ring<CellWindow<Cell>>& ring;
  Tally& tally;
  common::Buffered feed;
  const std::size_t longest;  // bytes of a word followed to its end, at most
  std::int64_t w = -1;        // the window at hand
  CellWindow<Cell>* win = nullptr;
  int v = 1, size = 1;  // the next word's node and size; v = n + 1: the answer
  bool answered = false;
  // the word being read
  bool in = false, digits = true;  // digits: it is digits alone
  std::int64_t at = 0;
  std::size_t len = 0;
  std::uint64_t value = 0;
  char shown[common::kShown + 1] = {};  // its first bytes: one past what a message quotes
};

// The window that holds the cells of wo.v and wo.size.
template <class Cell>
void NextCells(Worder<Cell>& wo) {
  if (wo.win != nullptr) WindowDone(wo.ring, wo.w);
  wo.win = nullptr;
  if (wo.v > n) return;
  wo.win = NextWindow(wo.ring, ++wo.w);
  if (wo.win == nullptr) throw std::bad_alloc();  // the ring stopped for want of memory
  common::ProgressAt(static_cast<double>(wo.s.at[static_cast<std::size_t>(wo.v)]));
}

// Whether the word is IN.
template <class Cell>
bool IsIn(const Worder<Cell>& wo) {
  return wo.len == 2 && wo.shown[0] == 'I' && wo.shown[1] == 'N';
}

// Whether the word is a minus sign and digits (value: their value), as far
// as the first bytes kept of it show it (a longer one is taken as no
// number).
template <class Cell>
bool Negative(const Worder<Cell>& wo) {
  if (wo.len < 2 || wo.len > sizeof wo.shown || wo.shown[0] != '-') return false;
  return std::all_of(wo.shown + 1, wo.shown + wo.len, [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the word is a number (digits, or a minus sign and digits).
template <class Cell>
bool IsNumber(const Worder<Cell>& wo) {
  return wo.digits || Negative(wo);
}

template <class Cell>
Fault FoundFault(const Worder<Cell>& wo, Fault::Kind kind, const std::string& expected) {
  Fault f;
  f.value = IsNumber(wo) ? static_cast<std::int64_t>(wo.value) : -1;
  f.negative = !wo.digits && Negative(wo);
  f.kind = kind;
  f.at = wo.at;
  f.node = wo.v;
  f.size = wo.size;
  f.expected = common::Quoted(expected);
  f.found = common::Quoted(wo.shown, wo.len);
  return f;
}

template <class Cell>
void RunsOn(Worder<Cell>& wo, std::int64_t at) {
  Fault f;
  f.kind = Fault::kRunsOn;
  f.at = at;
  wo.tally.end = f;
  Note(wo.tally, f);
}

// The word past the last row: the answer, once; false when FILE runs on.
template <class Cell>
bool AnswerWord(Worder<Cell>& wo) {
  if (wo.answered) {
    RunsOn(wo, wo.at);
    return false;
  }
  wo.answered = true;
  const auto cut = static_cast<std::uint64_t>(wo.s.rows.answer.cut);
  if (!wo.digits || wo.value != cut) {
    wo.tally.last = true;
    Note(wo.tally, FoundFault(wo, Fault::kLast, std::to_string(cut)));
  }
  return true;
}

// The word differs from its cell (cell: its value, unless in: IN): counted,
// and the first fault when it is one. Out of the way of the words that agree.
template <class Cell>
__attribute__((noinline)) void CellDiffers(Worder<Cell>& wo, bool in, std::uint64_t cell) {
  ++wo.tally.cells;
  Differs(wo.tally, wo.v);
  if (wo.tally.first.kind != Fault::kNoFault) return;
  const bool formed = IsNumber(wo) || IsIn(wo);
  Fault f = FoundFault(wo, formed ? Fault::kCell : Fault::kField, in ? "IN" : std::to_string(cell));
  f.cut = in ? -1 : static_cast<std::int64_t>(cell);
  Note(wo.tally, f);
}

// The next word is for the next row, or past the window at hand.
template <class Cell>
__attribute__((noinline)) void PastWindow(Worder<Cell>& wo) {
  if (wo.win->hi == n) {
    wo.size = 1;
    ++wo.v;
  }
  if (wo.v >= wo.win->v1 || wo.win->hi < n) NextCells(wo);
}

// A word ends: compared with the cell it stands for. false once FILE runs
// on past the answer.
template <class Cell>
inline bool JudgeWord(Worder<Cell>& wo) {
  if (wo.v > n) return AnswerWord(wo);
  const CellWindow<Cell>& win = *wo.win;
  const bool in = wo.size > nr[wo.v];
  std::uint64_t cell = 0;
  if (!in) {
    const std::size_t span = static_cast<std::size_t>(win.hi - win.lo);
    cell = win.cells[span * static_cast<std::size_t>(wo.v - win.v0) +
                     static_cast<std::size_t>(wo.size - 1 - win.lo)];
  }
  if (in ? !IsIn(wo) : !wo.digits || wo.value != cell) CellDiffers(wo, in, cell);
  if (++wo.size > win.hi) PastWindow(wo);
  return true;
}

// FILE ends: whatever words are still wanted are missing.
template <class Cell>
void FileEnded(Worder<Cell>& wo) {
  if (wo.v > n && wo.answered) return;
  Fault f;
  f.at = wo.feed.y;
  f.kind = wo.size == 1 ? Fault::kEndsAfter : Fault::kEndsIn;
  f.node = wo.size == 1 ? wo.v - 1 : wo.v;
  f.length = wo.feed.y;
  wo.tally.end = f;
  Note(wo.tally, f);
}

// Byte c of FILE, at its offset at: a word goes on or starts. false when
// the word is longer than the whole table (not followed to its end).
template <class Cell>
bool WordByte(Worder<Cell>& wo, unsigned char c, std::int64_t at) {
  if (!wo.in) {
    wo.in = true;
    wo.at = at;
    wo.len = 0;
    wo.value = 0;
    wo.digits = true;
  }
  if (wo.len < sizeof wo.shown) wo.shown[wo.len] = static_cast<char>(c);
  if (++wo.len > wo.longest) {
    JudgeWord(wo);
    RunsOn(wo, at);
    return false;
  }
  const unsigned d = c - '0';
  if (d < 10) {
    wo.value = wo.value < kBig ? wo.value * 10 + d : kBig;
  } else {
    wo.digits = false;
  }
  return true;
}

// The whole comparison as words: 0, or the errno of a failed read.
template <class Cell>
int ReadWords(Worder<Cell>& wo) {
  NextCells(wo);
  const char* q;
  std::size_t ql;
  while (wo.feed.Span(q, ql)) {
    for (std::size_t i = 0; i < ql; ++i) {
      const unsigned char c = static_cast<unsigned char>(q[i]);
      if (!common::Blank(c)) {
        if (!WordByte(wo, c, wo.feed.y + static_cast<std::int64_t>(i))) return 0;
      } else if (wo.in) {
        wo.in = false;
        if (!JudgeWord(wo)) return 0;
      }
    }
    wo.feed.Skip(ql);
  }
  if (wo.feed.err != 0) return wo.feed.err;
  if (wo.in && !JudgeWord(wo)) return 0;
  FileEnded(wo);
  return 0;
}

}  // namespace

template <class Cell>
int Words(const Sheet<Cell>& s, common::Source& src, int threads, int workers, Tally& tally,
          int cells) {
  const WordWindows ww = WindowsOf(cells);
  Ring<CellWindow<Cell>> ring(ww.count, RingSlots(std::min(workers, kMostMakers)),
                              [&](std::int64_t k, CellWindow<Cell>& w) { MakeCells(s, ww, k, w); });
  Worder<Cell> wo{s, ring, tally, common::Buffered(src, 0, kRead),
                  static_cast<std::size_t>(s.total)};
  return RunRing(ring, threads, std::min(workers, kMostMakers), [&] { return ReadWords(wo); });
}

template int Words<std::uint16_t>(const Sheet<std::uint16_t>&, common::Source&, int, int, Tally&,
                                  int);
template int Words<std::int32_t>(const Sheet<std::int32_t>&, common::Source&, int, int, Tally&,
                                 int);

}  // namespace tulm
