// FILE compared in order, line by line (Follow): the team makes the right
// file's blocks ahead (ring.h) while this thread reads FILE and compares the
// two byte streams. Where they part, the row's line is taken whole on both
// sides: at the right length its fields are compared, else it is a row of
// the wrong length; either way the next line is compared with the next row.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/check.h"
#include "common/progress.h"
#include "tulm/check/ring.h"
#include "tulm/check/sheet.h"
#include "tulm/table/geometry.h"

namespace tulm {

namespace {

constexpr std::size_t kHeld = 16;  // bytes both sides agreed on last, kept for a field's start

template <class Cell>
struct Window {
  std::unique_ptr<Maker<Cell>> m;  // its text in m->iov
};

template <class Cell>
class Follower {
 public:
  Follower(const Sheet<Cell>& s, Ring<Window<Cell>>& ring, const Blocks& blocks,
           common::Source& src, Tally& tally)
      : s_(s),
        ring_(ring),
        blocks_(blocks),
        tally_(tally),
        x_(s.at[static_cast<std::size_t>(blocks.from)]),
        feed_(src, x_, kRead) {}

  // 0, or the errno of a failed read.
  int Run() {
    const char *p, *q;
    std::size_t pl, ql;
    while (Right(p, pl)) {
      if (!feed_.Span(q, ql)) {
        if (feed_.err == 0) Ended();
        return feed_.err;
      }
      const std::size_t k = std::min(pl, ql);
      const std::size_t d =
          std::memcmp(p, q, k) == 0 ? k : static_cast<std::size_t>(Differ(p, q, k));
      Hold(p, d);
      off_ += d;
      x_ += static_cast<std::int64_t>(d);
      feed_.Skip(d);
      if (d < k && !Line()) return feed_.err;
    }
    if (feed_.Span(q, ql)) {
      Fault f;
      f.kind = Fault::kRunsOn;
      f.at = feed_.y;
      tally_.end = f;
      tally_.Note(f);
    }
    return feed_.err;
  }

  // The right bytes from x_ on that the window at hand holds, taking the
  // next window when it holds none; false past the right file's end.
  bool Right(const char*& p, std::size_t& len) {
    for (;;) {
      if (win_ != nullptr) {
        const std::vector<iovec>& iov = win_->m->iov;
        while (part_ < iov.size() && off_ >= iov[part_].iov_len) {
          ++part_;
          off_ = 0;
        }
        if (part_ < iov.size()) {
          p = static_cast<const char*>(iov[part_].iov_base) + off_;
          len = iov[part_].iov_len - off_;
          return true;
        }
        ring_.Done(w_);
        win_ = nullptr;
      }
      if (w_ + 1 >= blocks_.count) return false;
      win_ = ring_.Next(++w_);
      if (win_ == nullptr) throw std::bad_alloc();  // the ring stopped for want of memory
      part_ = off_ = 0;
      common::ProgressAt(static_cast<double>(x_));
    }
  }

  // The right bytes [x_, x_ + len) appended to to.
  void TakeRight(std::int64_t len, std::vector<char>& to) {
    const char* p;
    std::size_t pl;
    while (len > 0 && Right(p, pl)) {
      const std::size_t take = std::min<std::size_t>(pl, static_cast<std::size_t>(len));
      to.insert(to.end(), p, p + take);
      off_ += take;
      x_ += static_cast<std::int64_t>(take);
      len -= static_cast<std::int64_t>(take);
    }
  }

  // The rest of FILE's line, to its line feed or FILE's end, or past most
  // bytes: up to room bytes appended to to, the rest passed over. Its bytes;
  // feed: it ends in a line feed.
  std::int64_t TakeLine(std::size_t room, std::int64_t most, std::vector<char>& to, bool& feed) {
    const char* q;
    std::size_t ql;
    std::int64_t len = 0;
    feed = false;
    while (len <= most && feed_.Span(q, ql)) {
      const char* nl = static_cast<const char*>(std::memchr(q, '\n', ql));
      const std::size_t take = nl != nullptr ? static_cast<std::size_t>(nl - q) + 1 : ql;
      if (to.size() < room) to.insert(to.end(), q, q + std::min(take, room - to.size()));
      feed_.Skip(take);
      len += static_cast<std::int64_t>(take);
      if (nl != nullptr) {
        feed = true;
        break;
      }
    }
    return len;
  }

  // The last len bytes both sides agreed on are held.
  void Hold(const char* p, std::size_t len) {
    if (len >= kHeld) {
      std::memcpy(held_, p + len - kHeld, kHeld);
      heldLen_ = kHeld;
      return;
    }
    const std::size_t keep = std::min(heldLen_, kHeld - len);
    std::memmove(held_, held_ + heldLen_ - keep, keep);
    std::memcpy(held_ + keep, p, len);
    heldLen_ = keep + len;
  }

  const Cell* Cells(int v) {
    if (!own_) own_.reset(new Maker<Cell>(s_.tree, s_.rows, s_.wide, 0));
    return RowFor(*own_, v);
  }

  // The last line, FILE's version of it from where it starts.
  Fault Last(std::int64_t at, const char* theirs, std::size_t len, bool feed) {
    Fault f;
    f.kind = Fault::kLast;
    f.at = at;
    f.expected = common::Quoted(s_.last.data(), s_.last.size() - 1);
    f.found = common::Quoted(theirs, len) + (feed ? "" : " with no line feed");
    tally_.last = true;
    return f;
  }

  // FILE ends at x_, where the two sides agree.
  void Ended() {
    const int v = s_.RowAt(x_);
    const std::int64_t row = s_.at[static_cast<std::size_t>(v)];
    if (v > n && x_ > row) {
      const std::size_t len = static_cast<std::size_t>(x_ - row);
      tally_.Note(Last(feed_.y - (x_ - row), held_ + heldLen_ - len, len, false));
      return;
    }
    Fault f;
    f.at = feed_.y;
    f.kind = x_ == row ? Fault::kEndsAfter : Fault::kEndsIn;
    f.node = x_ == row ? v - 1 : v;
    f.length = feed_.y;
    tally_.end = f;
    tally_.Note(f);
  }

  // The two sides part at x_: the line at hand, taken whole on both sides
  // from the start of the field that holds x_. false once FILE has ended.
  bool Line() {
    const int v = s_.RowAt(x_);
    const std::int64_t row = s_.at[static_cast<std::size_t>(v)];
    const std::int64_t end = v <= n ? s_.at[static_cast<std::size_t>(v) + 1] : s_.total;
    const std::int64_t fileRow = feed_.y - (x_ - row);  // where FILE has the line
    std::int64_t from = 0;  // the line's character its comparison starts at
    if (v <= n) {
      if (fields_.v != v) {
        const bool wide = s_.rows.extra[static_cast<std::size_t>(v)] > 0;
        fields_.Of(v, s_.rows.extra, wide ? Cells(v) : nullptr);
      }
      from = x_ - row;  // the line feed
      std::int64_t to;
      int size;
      if (x_ + 1 < end) fields_.At(x_ - row, from, to, size);
    }
    const std::int64_t agreed = x_ - row;                              // characters of the line
    const std::size_t keep = static_cast<std::size_t>(agreed - from);  // held
    right_.assign(held_ + heldLen_ - keep, held_ + heldLen_);
    theirs_ = right_;
    heldLen_ = 0;
    TakeRight(end - x_, right_);
    bool feed;
    const std::size_t room = std::max<std::size_t>(right_.size() + 1, 32);
    // FILE's line, with its line feed; one longer than the rest of the right
    // file is not followed to its end
    const std::int64_t most = s_.total - row;
    const std::int64_t length = agreed + TakeLine(room, most - agreed, theirs_, feed);
    if (v > n) {  // held whole (from is 0)
      tally_.Note(
          Last(fileRow, theirs_.data(), static_cast<std::size_t>(length - (feed ? 1 : 0)), feed));
      return true;
    }
    Fault f;
    f.at = fileRow;
    f.node = v;
    f.length = length - (feed ? 1 : 0);
    f.want = end - row - 1;
    if (feed && length == end - row) {
      CompareRow(fields_, from, end - row, right_.data(), theirs_.data(), fileRow, tally_.cells, f);
      if (f.kind != Fault::kNoFault) tally_.Note(f);
      return true;
    }
    if (feed || f.length > f.want) {
      f.kind = Fault::kRow;
      f.more = !feed && length > most;
      ++tally_.rows;
      tally_.Note(f);
      if (feed) return true;
    }
    Fault e;  // FILE ends in this line, or past its length, or runs on past the table
    e.at = feed_.y;
    e.kind = f.more ? Fault::kRunsOn : f.length > f.want ? Fault::kEndsAfter : Fault::kEndsIn;
    e.node = v;
    tally_.end = e;
    tally_.Note(e);
    return false;
  }

  const Sheet<Cell>& s_;
  Ring<Window<Cell>>& ring_;
  const Blocks& blocks_;
  Tally& tally_;
  std::int64_t x_;  // the right file's offset of the next byte
  common::Buffered feed_;
  std::int64_t w_ = -1;  // the window at hand
  Window<Cell>* win_ = nullptr;
  std::size_t part_ = 0, off_ = 0;  // in its text
  char held_[kHeld];
  std::size_t heldLen_ = 0;
  std::unique_ptr<Maker<Cell>> own_;  // for the cells of a line with wide fields
  RowFields fields_;
  std::vector<char> right_, theirs_;  // a line that differs, from a field's start
};

}  // namespace

template <class Cell>
int Follow(const Sheet<Cell>& s, common::Source& src, int from, int threads, Tally& tally,
           std::int64_t piece) {
  const Blocks blocks(from, piece);
  Ring<Window<Cell>> ring(blocks.count, std::min(threads, kMostMakers) - 1 + kSpare,
                          [&](std::int64_t w, Window<Cell>& win) {
                            if (!win.m) win.m.reset(new Maker<Cell>(s.tree, s.rows, s.wide, piece));
                            std::int64_t a, b;
                            blocks.Range(s, w, *win.m, a, b);
                            TextOf(a, b, s.at, s.last, *win.m);
                          });
  Follower<Cell> follower(s, ring, blocks, src, tally);
  return Take(ring, threads, [&] { return follower.Run(); });
}

template int Follow<std::uint16_t>(const Sheet<std::uint16_t>&, common::Source&, int, int, Tally&,
                                   std::int64_t);
template int Follow<std::uint32_t>(const Sheet<std::uint32_t>&, common::Source&, int, int, Tally&,
                                   std::int64_t);

}  // namespace tulm
