// The table in node order. Into a regular file: the file cut into chunks of
// kChunk bytes on kChunk boundaries, each made (its rows, or the parts of
// them it holds) and written by one thread, a worker or this one, so each
// write fills whole large pages and reads the text its own thread just made.
// Into a pipe: windows of consecutive rows made by the workers, written
// front to back by this thread alone.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <new>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "fields.h"
#include "files.h"
#include "progress.h"
#include "report.h"
#include "rows.h"
#include "sink.h"
#include "tables.h"

namespace tulm {

namespace {

constexpr std::size_t kWindow = kChunk / 2;  // bytes of output a window holds at least
// Bytes of the file a thread makes and writes at once, on boundaries of as
// much: half a megabyte fills large pages as well as more would.
constexpr std::int64_t kPiece = 1 << 19;
constexpr std::int64_t kOvershoot = 4096;  // bytes formatted past a piece's edges, at most
// Windows the writer may still need, the chunk it has not written spanning
// up to three of them, and one being made.
constexpr int kSpare = 4;
constexpr int kCopyTails = 1024;  // up to this n, a row's tail is copied into its window's text

struct Slot {
  Text text;                // the formatted fields of the window's rows
  std::vector<iovec> iov;   // the window's bytes in order
  int window = -1;          // the window it holds, once made
};

// The bytes of row v in the file.
std::int64_t Length(int v) { return 3LL * n + 1 + static_cast<std::int64_t>(extra[v]); }

// What a thread needs to make chunks: room for text, taken once, and for
// making rows again, taken when first needed.
template <class Cell>
struct Maker {
  std::unique_ptr<Cell[]> work, spare;
  Text text;
  std::vector<iovec> iov;
  Maker() { text.Grow(kPiece + kOvershoot); }
  const Cell* Get(int v) {
    if (!work && !Kept(v)) {
      work.reset(new Cell[static_cast<std::size_t>(n) + 1]);
      spare.reset(new Cell[static_cast<std::size_t>(n) + 1]);
    }
    return Row<Cell>(v, work.get(), spare.get());
  }
};

template <class Cell>
void Fill(Slot& s, int lo, int hi, Maker<Cell>& m) {
  s.text.size = 0;
  s.iov.clear();
  // Spans of the text, made first: the text may move while it grows.
  struct Span {
    std::size_t at, len;
    int tail;  // cells of the row, for its tail; -1 when the tail is in the text
  };
  std::vector<Span> spans;
  const bool copy = n <= kCopyTails;
  for (int v = lo; v < hi; ++v) {
    const std::size_t at = s.text.size;
    if (nr[v] > 0) {
      Format(s.text, m.Get(v), nr[v], 3 * static_cast<std::size_t>(nr[v]) + extra[v]);
    }
    if (copy) {
      const std::size_t len = 3 * static_cast<std::size_t>(n - nr[v]) + 1;
      char* q = s.text.Grow(len);
      std::copy(Tail(nr[v]), Tail(nr[v]) + len, q);
      s.text.size += len;
    }
    spans.push_back({at, s.text.size - at, copy ? -1 : nr[v]});
  }
  if (copy) {  // all in the text: one piece
    s.iov.push_back({const_cast<char*>(s.text.data()), s.text.size});
    return;
  }
  for (const Span& p : spans) {
    if (p.len > 0) s.iov.push_back({const_cast<char*>(s.text.data() + p.at), p.len});
    s.iov.push_back({const_cast<char*>(Tail(p.tail)), 3 * static_cast<std::size_t>(n - p.tail) + 1});
  }
}

}  // namespace

// The width of a field.
template <class Cell>
int Width(Cell c) {
  if (c < 1000) return 3;
  int w = 4;
  for (std::int64_t x = c; x >= 10000; x /= 10) ++w;
  return w;
}

// The pieces of the file's bytes [a, b): the rows there, or the parts of
// them, and the answer line. at[v] is where row v starts, at[n + 1] the line.
template <class Cell>
void Cut(std::int64_t a, std::int64_t b, const std::vector<std::int64_t>& at,
         const std::string& last, Maker<Cell>& m) {
  struct Span {
    const char* from;  // nullptr: in the text, at
    std::size_t at, len;
  };
  std::vector<Span> spans;
  m.text.size = 0;
  const bool copy = n <= kCopyTails;
  auto add = [&](const char* from, std::size_t len) {
    if (len == 0) return;
    if (copy) {
      std::copy(from, from + len, m.text.Grow(len));
      m.text.size += len;
      if (spans.empty()) spans.push_back({nullptr, 0, 0});
      spans.back().len = m.text.size;
    } else {
      spans.push_back({from, 0, len});
    }
  };
  int v = static_cast<int>(std::upper_bound(at.begin() + 1, at.begin() + n + 2, a) - at.begin()) - 1;
  for (; v <= n + 1 && at[v] < b; ++v) {
    const std::int64_t lo = std::max(a, at[v]) - at[v];
    if (v == n + 1) {
      const std::int64_t hi = std::min<std::int64_t>(b - at[v], static_cast<std::int64_t>(last.size()));
      add(last.data() + lo, static_cast<std::size_t>(hi - lo));
      break;
    }
    const std::int64_t hi = std::min(b, at[v + 1]) - at[v];
    const std::int64_t fields = 3LL * nr[v] + static_cast<std::int64_t>(extra[v]);
    if (lo < fields) {
      const Cell* row = m.Get(v);
      const std::int64_t end = std::min(hi, fields);
      // The fields that hold bytes lo..end-1 of the row: all of them, or
      // found by their widths (three each, when the row has no wider one).
      int i = 0, j = nr[v];
      std::int64_t from = 0, to = fields;
      if (extra[v] == 0) {
        i = static_cast<int>(lo / 3);
        from = 3LL * i;
        j = static_cast<int>((end + 2) / 3);
        to = 3LL * j;
      } else if (lo > 0 || end < fields) {
        while (from + Width(row[i]) <= lo) from += Width(row[i++]);
        j = i;
        for (to = from; to < end; ++j) to += Width(row[j]);
      }
      const std::size_t start = m.text.size;
      Format(m.text, row + i, j - i, static_cast<std::size_t>(to - from));
      const std::size_t skip = static_cast<std::size_t>(lo - from);
      const std::size_t len = static_cast<std::size_t>(end - lo);
      if (copy) {
        std::copy(m.text.data() + start + skip, m.text.data() + start + skip + len,
                  m.text.bytes.get() + start);
        m.text.size = start + len;
        if (spans.empty()) spans.push_back({nullptr, 0, 0});
        spans.back().len = m.text.size;
      } else {
        m.text.size = start + skip + len;
        spans.push_back({nullptr, start + skip, len});
      }
    }
    if (hi > fields) {
      const std::int64_t t0 = std::max(lo, fields) - fields;
      add(Tail(nr[v]) + t0, static_cast<std::size_t>(hi - fields - t0));
    }
  }
  m.iov.clear();
  for (const Span& s : spans) {
    const char* p = s.from != nullptr ? s.from : m.text.data() + s.at;
    m.iov.push_back({const_cast<char*>(p), s.len});
  }
}

// Into a regular file, chunk by chunk.
template <class Cell>
int Chunked(const Target& out, int workers, std::int64_t& length) {
  std::vector<std::int64_t> at(static_cast<std::size_t>(n) + 2, 0);
  at[1] = out.base;
  for (int v = 1; v <= n; ++v) at[v + 1] = at[v] + Length(v);
  const std::string last = std::to_string(best) + "\n";
  const std::int64_t stop = at[n + 1] + static_cast<std::int64_t>(last.size());
  length = stop - out.base;
  Reserve(out.fd, out.base, length);
  common::ProgressStart(static_cast<double>(length), "B");
  const std::int64_t first = out.base / kPiece;
  const std::int64_t chunks = (stop + kPiece - 1) / kPiece - first;
  std::atomic<std::int64_t> claim{0};
  std::atomic<std::int64_t> written{0};
  std::atomic<int> failure{0};
  // Makes and writes chunks until none is left; apart: on a worker thread.
  auto run = [&](bool apart) {
    Maker<Cell> m;
    for (;;) {
      const std::int64_t k = claim.fetch_add(1);
      if (k >= chunks || failure.load() != 0) return;
      const std::int64_t a = std::max<std::int64_t>(out.base, (first + k) * kPiece);
      const std::int64_t b = std::min<std::int64_t>(stop, (first + k + 1) * kPiece);
      Cut(a, b, at, last, m);
      if (apart && !common::EnterWrite()) return;
      const int err = PutAt(out.fd, static_cast<off_t>(a), m.iov.data(), static_cast<int>(m.iov.size()));
      if (apart) common::LeaveWrite();
      if (err != 0) {
        int none = 0;
        failure.compare_exchange_strong(none, err);
        return;
      }
      written.fetch_add(b - a);
      if (!apart) common::ProgressAt(static_cast<double>(written.load()));
    }
  };
  std::atomic<bool> starved{false};
  std::vector<std::thread> crew;
  for (int i = 0; i < workers; ++i) {
    try {
      crew.push_back(common::Spawn([&] {
        try {
          run(true);
        } catch (const std::bad_alloc&) {
          starved.store(true);
          int none = 0;
          failure.compare_exchange_strong(none, ENOMEM);
        }
      }));
    } catch (const std::system_error&) {
      break;  // fewer threads than asked (an address-space limit, say)
    }
  }
  try {
    run(false);
  } catch (const std::bad_alloc&) {
    int none = 0;
    failure.compare_exchange_strong(none, ENOMEM);
  }
  for (std::thread& th : crew) th.join();
  return failure.load();
}

// Into a pipe (or a file opened for appending), window by window.
template <class Cell>
int Streamed(const Target& out, int workers, std::int64_t& length) {
  // Windows of consecutive rows, and where each ends in the file.
  std::vector<int> cut{1};
  std::vector<std::int64_t> end;
  std::int64_t total = 0, since = 0;
  for (int v = 1; v <= n; ++v) {
    total += Length(v);
    since += Length(v);
    if (since >= static_cast<std::int64_t>(kWindow) || v == n) {
      cut.push_back(v + 1);
      end.push_back(out.base + total);
      since = 0;
    }
  }
  const std::string last = std::to_string(best) + "\n";
  length = total + static_cast<std::int64_t>(last.size());
  if (out.seek) Reserve(out.fd, out.base, length);
  common::ProgressStart(static_cast<double>(length), "B");

  const int windows = static_cast<int>(end.size());
  const int slots = workers + kSpare;
  std::vector<Slot> slot(static_cast<std::size_t>(slots));
  Sink k;
  k.fd = out.fd;
  k.at = out.base;
  std::mutex mu;
  std::condition_variable cv;
  int freed = 0;           // windows written and their slots free again
  bool stop = false;       // a write failed, or memory ran out
  bool starved = false;    // memory ran out in a worker
  std::atomic<int> claim{0};

  auto make = [&](int w, Maker<Cell>& m) {
    Fill(slot[static_cast<std::size_t>(w % slots)], cut[w], cut[w + 1], m);
  };
  auto worker = [&] {
    try {
      Maker<Cell> m;
      for (;;) {
        const int w = claim.fetch_add(1);
        if (w >= windows) return;
        {
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] { return stop || freed > w - slots; });
          if (stop) return;
        }
        make(w, m);
        std::lock_guard<std::mutex> lock(mu);
        slot[static_cast<std::size_t>(w % slots)].window = w;
        cv.notify_all();
      }
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(mu);
      starved = stop = true;
      cv.notify_all();
    }
  };
  std::vector<std::thread> crew;
  for (int i = 0; i < workers; ++i) {
    try {
      crew.push_back(common::Spawn(worker));
    } catch (const std::system_error&) {
      break;  // fewer threads than asked (an address-space limit, say)
    }
  }
  std::unique_ptr<Maker<Cell>> own;  // this thread's, when it makes windows itself
  if (crew.empty()) own.reset(new Maker<Cell>);
  for (int w = 0; w < windows && k.err == 0; ++w) {
    Slot& s = slot[static_cast<std::size_t>(w % slots)];
    if (crew.empty()) {
      make(w, *own);
    } else {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return stop || s.window == w; });
      if (stop) break;
    }
    for (const iovec& p : s.iov) Put(k, static_cast<const char*>(p.iov_base), p.iov_len);
    common::ProgressAt(static_cast<double>(k.done));
    std::lock_guard<std::mutex> lock(mu);
    while (freed <= w && end[static_cast<std::size_t>(freed)] <= k.at) {
      slot[static_cast<std::size_t>(freed % slots)].window = -1;
      ++freed;
    }
    cv.notify_all();
  }
  bool failed;
  {
    std::lock_guard<std::mutex> lock(mu);
    failed = stop;
    stop = true;  // the workers end at their next window
    cv.notify_all();
  }
  if (!failed && k.err == 0) {
    Put(k, last.data(), last.size());
    Drain(k);
  }
  for (std::thread& th : crew) th.join();
  return starved ? ENOMEM : k.err;
}

double OrderedBytes(int workers, int cell, bool remake) {
  // Each thread's text (a piece's fields, which take about a third of its
  // bytes on the trees that keep few rows) and, when rows are made again,
  // two rows of cells; the marker run and the field table; into a pipe, the
  // windows' texts as well.
  const double thread = (remake ? 2.0 * cell * (n + 1) : 0) + kPiece / 3 + 32 * 1024;
  return (workers + 1) * thread + 3.0 * n + 8.0 * std::min(std::max(n, 999), 99999) +
         (workers + kSpare) * (kWindow / 2.0);
}

template <class Cell>
int Ordered(const Target& out, int workers, std::int64_t& length) {
  Fields();
  const int err = out.seek ? Chunked<Cell>(out, workers, length) : Streamed<Cell>(out, workers, length);
  NoFields();
  return err;
}

template int Ordered<std::uint16_t>(const Target&, int, std::int64_t&);
template int Ordered<std::int32_t>(const Target&, int, std::int64_t&);

}  // namespace tulm
