// FILE compared as words (--tokens): the team copies the rows' cells ahead
// into windows (ring.h) while this thread reads FILE's words in order, the
// n words of node 1's row first, and compares each with its cell: the same
// digits, leading zeros aside, or IN past the node's subtree size; then the
// answer. Spacing and line breaks play no part.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/progress.h"
#include "tulm/check/ring.h"
#include "tulm/check/sheet.h"
#include "tulm/table/geometry.h"

namespace tulm {

namespace {

constexpr std::size_t kShown = 21;                      // bytes of a word kept for a message
constexpr std::uint64_t kBig = std::uint64_t{1} << 60;  // a value past every cell

// The cells of sizes lo + 1..hi of rows v0..v1 - 1, hi - lo a row.
template <class Cell>
struct Window {
  int v0 = 0, v1 = 0, lo = 0, hi = 0;
  std::vector<Cell> cells;
  std::unique_ptr<Maker<Cell>> m;
};

// Windows of whole rows while a row has at most cells cells, else of
// pieces of a row.
struct Parts {
  int cells, group, pieces;
  std::int64_t count;
  explicit Parts(int most) : cells(most) {
    group = n <= cells ? cells / n : 0;
    pieces = (n + cells - 1) / cells;
    count = group > 0 ? (n + group - 1) / group : static_cast<std::int64_t>(n) * pieces;
  }
  template <class Cell>
  void Of(std::int64_t k, Window<Cell>& w) const {
    if (group > 0) {
      w.v0 = 1 + static_cast<int>(k * group);
      w.v1 = std::min(n + 1, w.v0 + group);
      w.lo = 0;
      w.hi = n;
    } else {
      w.v0 = 1 + static_cast<int>(k / pieces);
      w.v1 = w.v0 + 1;
      w.lo = static_cast<int>(k % pieces) * cells;
      w.hi = std::min(n, w.lo + cells);
    }
  }
};

template <class Cell>
void Make(const Sheet<Cell>& s, const Parts& parts, std::int64_t k, Window<Cell>& w) {
  parts.Of(k, w);
  if (!w.m) w.m.reset(new Maker<Cell>(s.tree, s.rows, s.wide, 0));
  const std::size_t span = static_cast<std::size_t>(w.hi - w.lo);
  w.cells.resize(span * static_cast<std::size_t>(w.v1 - w.v0));
  for (int v = w.v0; v < w.v1; ++v) {
    const int top = std::min(nr[v], w.hi);
    if (top <= w.lo) continue;
    const Cell* row = RowFor(*w.m, v);
    std::copy(row + w.lo, row + top,
              w.cells.begin() + static_cast<std::ptrdiff_t>(span * (v - w.v0)));
  }
}

template <class Cell>
class Worder {
 public:
  Worder(const Sheet<Cell>& s, Ring<Window<Cell>>& ring, common::Source& src, Tally& tally)
      : s_(s), ring_(ring), tally_(tally), feed_(src, 0, kRead), longest_(s.total) {}

  // 0, or the errno of a failed read.
  int Run() {
    Take();
    const char* q;
    std::size_t ql;
    while (feed_.Span(q, ql)) {
      for (std::size_t i = 0; i < ql; ++i) {
        const unsigned char c = static_cast<unsigned char>(q[i]);
        if (common::Blank(c)) {
          if (in_) {
            in_ = false;
            if (!Word()) return 0;
          }
          continue;
        }
        if (!in_) {
          in_ = true;
          at_ = feed_.y + static_cast<std::int64_t>(i);
          len_ = 0;
          value_ = 0;
          digits_ = true;
        }
        if (len_ < kShown) shown_[len_] = static_cast<char>(c);
        if (++len_ > longest_) {  // longer than the whole table: not followed to its end
          Word();
          Fault f;
          f.kind = Fault::kRunsOn;
          f.at = feed_.y + static_cast<std::int64_t>(i);
          tally_.end = f;
          tally_.Note(f);
          return 0;
        }
        const unsigned d = c - '0';
        if (d < 10) {
          value_ = value_ < kBig ? value_ * 10 + d : kBig;
        } else {
          digits_ = false;
        }
      }
      feed_.Skip(ql);
    }
    if (feed_.err != 0) return feed_.err;
    if (in_ && !Word()) return 0;
    Ended();
    return 0;
  }

 private:
  // The window that holds the cells of v_ and s_.
  void Take() {
    if (win_ != nullptr) ring_.Done(w_);
    win_ = nullptr;
    if (v_ > n) return;
    win_ = ring_.Next(++w_);
    if (win_ == nullptr) throw std::bad_alloc();  // the ring stopped for want of memory
    common::ProgressAt(static_cast<double>(s_.at[static_cast<std::size_t>(v_)]));
  }

  bool Is(const char* word) const {
    return len_ == std::strlen(word) && std::memcmp(shown_, word, len_) == 0;
  }

  Fault Found(Fault::Kind kind, const std::string& expected) const {
    Fault f;
    f.kind = kind;
    f.at = at_;
    f.node = v_;
    f.size = size_;
    f.expected = common::Quoted(expected);
    f.found = common::Quoted(shown_, len_);
    return f;
  }

  // A word ends: compared with the cell it stands for. false once FILE runs
  // on past the answer.
  bool Word() {
    if (v_ > n) {
      if (answered_) {
        Fault f;
        f.kind = Fault::kRunsOn;
        f.at = at_;
        tally_.end = f;
        tally_.Note(f);
        return false;
      }
      answered_ = true;
      const auto cut = static_cast<std::uint64_t>(s_.rows.answer.cut);
      if (!digits_ || len_ == 0 || value_ != cut) {
        tally_.last = true;
        tally_.Note(Found(Fault::kLast, std::to_string(cut)));
      }
      return true;
    }
    const bool in = size_ > nr[v_];
    std::uint64_t cell = 0;
    if (!in) {
      const std::size_t span = static_cast<std::size_t>(win_->hi - win_->lo);
      cell = win_->cells[span * static_cast<std::size_t>(v_ - win_->v0) +
                         static_cast<std::size_t>(size_ - 1 - win_->lo)];
    }
    if (in ? !Is("IN") : !digits_ || value_ != cell) {
      ++tally_.cells;
      if (tally_.first.kind == Fault::kNoFault) {
        const bool formed = digits_ || Is("IN");
        tally_.Note(Found(formed ? Fault::kCell : Fault::kField, in ? "IN" : std::to_string(cell)));
      }
    }
    if (++size_ > win_->hi) {
      if (win_->hi == n) {
        size_ = 1;
        ++v_;
      }
      if (v_ >= win_->v1 || win_->hi < n) Take();
    }
    return true;
  }

  // FILE ends: whatever words are still wanted are missing.
  void Ended() {
    if (v_ > n && answered_) return;
    Fault f;
    f.at = feed_.y;
    f.kind = size_ == 1 ? Fault::kEndsAfter : Fault::kEndsIn;
    f.node = size_ == 1 ? v_ - 1 : v_;
    f.length = feed_.y;
    tally_.end = f;
    tally_.Note(f);
  }

  const Sheet<Cell>& s_;
  Ring<Window<Cell>>& ring_;
  Tally& tally_;
  common::Buffered feed_;
  std::int64_t w_ = -1;  // the window at hand
  Window<Cell>* win_ = nullptr;
  int v_ = 1, size_ = 1;  // the next word's node and size; v_ = n + 1: the answer
  bool answered_ = false;
  // the word being read
  bool in_ = false, digits_ = true;
  std::int64_t at_ = 0;
  std::size_t len_ = 0;
  std::uint64_t value_ = 0;
  char shown_[kShown];
  const std::size_t longest_;
};

}  // namespace

template <class Cell>
int Words(const Sheet<Cell>& s, common::Source& src, int threads, Tally& tally, int cells) {
  const Parts parts(cells);
  Ring<Window<Cell>> ring(parts.count, std::min(threads, kMostMakers) - 1 + kSpare,
                          [&](std::int64_t k, Window<Cell>& w) { Make(s, parts, k, w); });
  Worder<Cell> worder(s, ring, src, tally);
  return Take(ring, threads, [&] { return worder.Run(); });
}

template int Words<std::uint16_t>(const Sheet<std::uint16_t>&, common::Source&, int, Tally&, int);
template int Words<std::uint32_t>(const Sheet<std::uint32_t>&, common::Source&, int, Tally&, int);

}  // namespace tulm
