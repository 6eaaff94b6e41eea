// FILE compared in order, line by line (Follow): the team makes the right
// file's blocks ahead (ring.h) while this thread reads FILE and compares the
// two byte streams. Where they part, the row's line is taken whole on both
// sides: at the right length its fields are compared, else it is a row of
// the wrong length; either way the next line is compared with the next row.
// Needs: a Sheet (sheet.h); FILE read from the start of row from's line.
// Time: a memcmp of the bytes, and a line's fields where they part. Memory:
// the ring's blocks, FILE's buffer, two lines. Threads: the calling thread
// reads; the rest of the region, however many it has, make blocks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/check.h"
#include "common/progress.h"
#include "common/text.h"
#include "tulm/check/ring.h"
#include "tulm/check/sheet.h"
#include "tulm/table/geometry.h"

namespace tulm {

namespace {

constexpr std::size_t kHeld = 16;  // bytes both sides agreed on last, kept for a field's start

// A block of the right file, made ahead.
template <class Cell>
struct MadeBlock {
  std::unique_ptr<Maker<Cell>> m;  // its text in m->iov
};

// The reading thread's state.
template <class Cell>
struct Follower {
  const Sheet<Cell>& s;
  Ring<MadeBlock<Cell>>& ring;
  const SheetBlocks& blocks;
  Tally& tally;
  std::int64_t x;  // the right file's offset of the next byte
  common::Buffered feed;
  std::int64_t w = -1;  // the block at hand
  MadeBlock<Cell>* made = nullptr;
  std::size_t part = 0, off = 0;  // in its text
  char held[kHeld] = {};
  std::size_t heldLen = 0;
  std::unique_ptr<Maker<Cell>> own{};  // for the cells of a line with wide fields
  RowFields fields{};
  std::vector<char> right{}, theirs{};  // a line that differs, from a field's start
};

// The right bytes from fo.x on that the block at hand holds, taking the
// next block when it holds none; false past the right file's end.
template <class Cell>
bool RightBytes(Follower<Cell>& fo, const char*& p, std::size_t& len) {
  for (;;) {
    if (fo.made != nullptr) {
      const std::vector<iovec>& iov = fo.made->m->iov;
      while (fo.part < iov.size() && fo.off >= iov[fo.part].iov_len) {
        ++fo.part;
        fo.off = 0;
      }
      if (fo.part < iov.size()) {
        p = static_cast<const char*>(iov[fo.part].iov_base) + fo.off;
        len = iov[fo.part].iov_len - fo.off;
        return true;
      }
      WindowDone(fo.ring, fo.w);
      fo.made = nullptr;
    }
    if (fo.w + 1 >= fo.blocks.count) return false;
    fo.made = NextWindow(fo.ring, ++fo.w);
    if (fo.made == nullptr) throw std::bad_alloc();  // the ring stopped for want of memory
    fo.part = fo.off = 0;
    common::ProgressAt(static_cast<double>(fo.x));
  }
}

// The right bytes [fo.x, fo.x + len) appended to to.
template <class Cell>
void AppendRight(Follower<Cell>& fo, std::int64_t len, std::vector<char>& to) {
  const char* p;
  std::size_t pl;
  while (len > 0 && RightBytes(fo, p, pl)) {
    const std::size_t some = std::min<std::size_t>(pl, static_cast<std::size_t>(len));
    to.insert(to.end(), p, p + some);
    fo.off += some;
    fo.x += static_cast<std::int64_t>(some);
    len -= static_cast<std::int64_t>(some);
  }
}

// The rest of FILE's line, to its line feed or FILE's end, or past most
// bytes: up to room bytes appended to to, the rest passed over. Its bytes;
// feed: it ends in a line feed.
template <class Cell>
std::int64_t AppendLine(Follower<Cell>& fo, std::size_t room, std::int64_t most,
                        std::vector<char>& to, bool& feed) {
  const char* q;
  std::size_t ql;
  std::int64_t len = 0;
  feed = false;
  while (len <= most && fo.feed.Span(q, ql)) {
    const char* nl = static_cast<const char*>(std::memchr(q, '\n', ql));
    const std::size_t some = nl != nullptr ? static_cast<std::size_t>(nl - q) + 1 : ql;
    if (to.size() < room) to.insert(to.end(), q, q + std::min(some, room - to.size()));
    fo.feed.Skip(some);
    len += static_cast<std::int64_t>(some);
    if (nl != nullptr) {
      feed = true;
      break;
    }
  }
  return len;
}

// The last len bytes both sides agreed on are held.
template <class Cell>
void KeepAgreed(Follower<Cell>& fo, const char* p, std::size_t len) {
  if (len >= kHeld) {
    std::memcpy(fo.held, p + len - kHeld, kHeld);
    fo.heldLen = kHeld;
    return;
  }
  const std::size_t keep = std::min(fo.heldLen, kHeld - len);
  std::memmove(fo.held, fo.held + fo.heldLen - keep, keep);
  std::memcpy(fo.held + keep, p, len);
  fo.heldLen = keep + len;
}

template <class Cell>
const Cell* CellsOf(Follower<Cell>& fo, int v) {
  if (!fo.own) fo.own.reset(new Maker<Cell>(fo.s.tree, fo.s.rows, fo.s.wide, 0));
  return fo.own->Get(v);
}

// The last line, FILE's version of it from where it starts: len bytes and
// a line feed when feed, held of them in found (at least as many as a
// message quotes).
template <class Cell>
Fault LastLine(Follower<Cell>& fo, std::int64_t at, const char* found, std::size_t len,
               std::size_t held, bool feed) {
  Fault f;
  f.kind = Fault::kLast;
  f.at = at;
  f.expected = common::Quoted(fo.s.last.data(), fo.s.last.size() - 1);
  f.found = common::Quoted(found, len) + (!feed         ? " with no line feed"
                                          : len <= held ? common::CrLfNote(found, len)
                                                        : "");
  fo.tally.last = true;
  return f;
}

// FILE ends at fo.x, where the two sides agree.
template <class Cell>
void FileEnded(Follower<Cell>& fo) {
  const int v = RowAt(fo.s, fo.x);
  const std::int64_t row = fo.s.at[static_cast<std::size_t>(v)];
  if (v > n && fo.x > row) {
    const std::size_t len = static_cast<std::size_t>(fo.x - row);
    Note(fo.tally,
         LastLine(fo, fo.feed.y - (fo.x - row), fo.held + fo.heldLen - len, len, len, false));
    return;
  }
  Fault f;
  f.at = fo.feed.y;
  f.kind = fo.x == row ? Fault::kEndsAfter : Fault::kEndsIn;
  f.node = fo.x == row ? v - 1 : v;
  f.length = fo.feed.y;
  fo.tally.end = f;
  Note(fo.tally, f);
}

// The line at hand where the two sides part at fo.x, taken whole on both
// sides from the start of the field that holds fo.x: the right one in
// fo.right, FILE's in fo.theirs. The characters of FILE's line with its line
// feed; from: the line's character the two start at, size: its field's (0:
// the line feed's); feed: FILE's has one.
template <class Cell>
std::int64_t BothLines(Follower<Cell>& fo, int v, std::int64_t& from, int& size, bool& feed) {
  const std::int64_t row = fo.s.at[static_cast<std::size_t>(v)];
  const std::int64_t end = v <= n ? fo.s.at[static_cast<std::size_t>(v) + 1] : fo.s.total;
  from = 0;
  size = 0;
  if (v <= n) {
    if (fo.fields.v != v) {
      const bool wide = fo.s.rows.extra[static_cast<std::size_t>(v)] > 0;
      FieldsOf(v, fo.s.rows.extra, wide ? CellsOf(fo, v) : nullptr, fo.fields);
    }
    from = fo.x - row;  // the line feed
    std::int64_t to;
    if (fo.x + 1 < end) FieldAt(fo.fields, fo.x - row, from, to, size);
  }
  const std::int64_t agreed = fo.x - row;                            // characters of the line
  const std::size_t keep = static_cast<std::size_t>(agreed - from);  // held
  fo.right.assign(fo.held + fo.heldLen - keep, fo.held + fo.heldLen);
  fo.theirs = fo.right;
  fo.heldLen = 0;
  AppendRight(fo, end - fo.x, fo.right);
  const std::size_t room = std::max<std::size_t>(fo.right.size() + 1, 32);
  // FILE's line, with its line feed; one longer than the rest of the right
  // file is not followed to its end
  const std::int64_t most = fo.s.total - row;
  return agreed + AppendLine(fo, room, most - agreed, fo.theirs, feed);
}

// What FILE's row of the wrong length holds where it parts from the right
// one (from its field of size `size` on, 0: at the line feed), into f; or
// that it is the right one but for a carriage return before its line feed.
template <class Cell>
void Seen(const Follower<Cell>& fo, Fault& f, std::int64_t from, int size, bool feed) {
  const std::vector<char>& theirs = fo.theirs;
  const std::size_t held = theirs.size();
  f.crlf = feed && f.length == f.want + 1 &&
           held == static_cast<std::size_t>(f.length + 1 - from) && held >= 2 &&
           theirs[held - 2] == '\r' &&
           std::equal(fo.right.begin(), fo.right.end() - 1, theirs.begin());
  f.size = size;
  f.expected = common::Quoted(fo.right.data(), fo.right.size());
  f.found = common::Quoted(theirs.data(), theirs.size());
}

// The two sides part at fo.x: the line at hand judged, the next line to be
// compared with the next row. false once FILE has ended.
template <class Cell>
bool PartedLine(Follower<Cell>& fo) {
  const int v = RowAt(fo.s, fo.x);
  const std::int64_t row = fo.s.at[static_cast<std::size_t>(v)];
  const std::int64_t end = v <= n ? fo.s.at[static_cast<std::size_t>(v) + 1] : fo.s.total;
  const std::int64_t fileRow = fo.feed.y - (fo.x - row);  // where FILE has the line
  std::int64_t from;
  int size;
  bool feed;
  const std::int64_t length = BothLines(fo, v, from, size, feed);
  if (v > n) {  // from is 0
    Note(fo.tally,
         LastLine(fo, fileRow, fo.theirs.data(), static_cast<std::size_t>(length - (feed ? 1 : 0)),
                  fo.theirs.size(), feed));
    return true;
  }
  Fault f;
  f.at = fileRow;
  f.node = v;
  f.length = length - (feed ? 1 : 0);
  f.want = end - row - 1;
  if (feed && length == end - row) {
    const std::int64_t cells = fo.tally.cells;
    CompareRow(fo.fields, from, end - row, fo.right.data(), fo.theirs.data(), fileRow,
               fo.tally.cells, f);
    if (fo.tally.cells > cells) Differs(fo.tally, v);
    if (f.kind != Fault::kNoFault) Note(fo.tally, f);
    return true;
  }
  if (feed || f.length > f.want) {
    f.kind = Fault::kRow;
    f.more = !feed && length > fo.s.total - row;
    Seen(fo, f, from, size, feed);
    ++fo.tally.rows;
    fo.tally.crlf += f.crlf ? 1 : 0;
    if (!f.crlf) Differs(fo.tally, v);  // a row right but for its CR holds the right cells
    Note(fo.tally, f);
    if (feed) return true;
  }
  Fault e;  // FILE ends in this line, or past its length, or runs on past the table
  e.at = fo.feed.y;
  e.kind = f.more ? Fault::kRunsOn : f.length > f.want ? Fault::kEndsAfter : Fault::kEndsIn;
  e.node = v;
  fo.tally.end = e;
  Note(fo.tally, e);
  return false;
}

// The whole comparison in order: 0, or the errno of a failed read.
template <class Cell>
int FollowLines(Follower<Cell>& fo) {
  const char *p, *q;
  std::size_t pl, ql;
  while (RightBytes(fo, p, pl)) {
    if (!fo.feed.Span(q, ql)) {
      if (fo.feed.err == 0) FileEnded(fo);
      return fo.feed.err;
    }
    const std::size_t k = std::min(pl, ql);
    const std::size_t d = std::memcmp(p, q, k) == 0 ? k : static_cast<std::size_t>(Differ(p, q, k));
    KeepAgreed(fo, p, d);
    fo.off += d;
    fo.x += static_cast<std::int64_t>(d);
    fo.feed.Skip(d);
    if (d < k && !PartedLine(fo)) return fo.feed.err;
  }
  if (fo.feed.Span(q, ql)) {
    Fault f;
    f.kind = Fault::kRunsOn;
    f.at = fo.feed.y;
    fo.tally.end = f;
    Note(fo.tally, f);
  }
  return fo.feed.err;
}

}  // namespace

template <class Cell>
int Follow(const Sheet<Cell>& s, common::Source& src, int from, int threads, int workers,
           Tally& tally, std::int64_t block) {
  const SheetBlocks blocks = BlocksFrom(from, block);
  Ring<MadeBlock<Cell>> ring(blocks.count, RingSlots(std::min(workers, kMostMakers)),
                             [&](std::int64_t w, MadeBlock<Cell>& made) {
                               if (!made.m) {
                                 made.m.reset(new Maker<Cell>(s.tree, s.rows, s.wide, block));
                               }
                               std::int64_t lo, hi;
                               RangeOf(blocks, s, w, *made.m, lo, hi);
                               Cut(lo, hi, s.at, s.last, *made.m);
                             });
  const std::int64_t x = s.at[static_cast<std::size_t>(blocks.from)];
  Follower<Cell> fo{s, ring, blocks, tally, x, common::Buffered(src, x, kRead)};
  return RunRing(ring, threads, std::min(workers, kMostMakers), [&] { return FollowLines(fo); });
}

template int Follow<std::uint16_t>(const Sheet<std::uint16_t>&, common::Source&, int, int, int,
                                   Tally&, std::int64_t);
template int Follow<std::int32_t>(const Sheet<std::int32_t>&, common::Source&, int, int, int,
                                  Tally&, std::int64_t);

}  // namespace tulm
