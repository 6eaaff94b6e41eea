// The table in node order, for which rows.h makes every row at hand. Both
// ways cut the answer's bytes into pieces and make each piece, its rows or
// the stretches of them it holds, on one thread:
// - into a regular file, pieces of kPiece bytes on kPiece boundaries, each
//   made and written by one thread, a worker or this one: every write fills
//   whole large pages of the page cache, and the text it copies is the text
//   its own thread has just made;
// - into a pipe (or a file opened for appending), windows made by the
//   workers and written in order by this thread alone.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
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

// Bytes of the file a thread makes and writes at once, on boundaries of as
// much: half a megabyte fills large pages as well as more would.
constexpr std::int64_t kPiece = 1 << 19;
constexpr std::int64_t kOvershoot = 4096;  // bytes formatted past a piece's edges, at most
constexpr std::int64_t kWindow = 1 << 18;  // bytes of a window into a pipe
constexpr int kSpare = 2;                  // windows besides the workers': one being written
constexpr int kCopyTails = 1024;           // up to this n, rows' tails are copied into the text

// The bytes of row v in the file.
std::int64_t Length(int v) { return 3LL * n + 1 + static_cast<std::int64_t>(extra[v]); }

// Where each row starts: at[v], from base; at[n + 1] is the answer line.
std::vector<std::int64_t> Offsets(std::int64_t base) {
  std::vector<std::int64_t> at(static_cast<std::size_t>(n) + 2, 0);
  at[1] = base;
  for (int v = 1; v <= n; ++v) at[v + 1] = at[v] + Length(v);
  return at;
}

// What a thread needs to make chunks: room for text, taken once, and for
// making rows again, taken when first needed.
template <class Cell>
struct Maker {
  std::unique_ptr<Cell[]> work, spare;
  Text text;
  std::vector<iovec> iov;
  explicit Maker(std::int64_t bytes) { text.Grow(static_cast<std::size_t>(bytes + kOvershoot)); }
  const Cell* Get(int v) {
    if (!work && !Kept(v)) {
      work.reset(new Cell[static_cast<std::size_t>(n) + 1]);
      spare.reset(new Cell[static_cast<std::size_t>(n) + 1]);
    }
    return Row<Cell>(v, work.get(), spare.get());
  }
};

// The width of a field.
template <class Cell>
int Width(Cell c) {
  if (c < 1000) return 3;
  int w = 4;
  for (std::int64_t x = c; x >= 10000; x /= 10) ++w;
  return w;
}

// The pieces of the file's bytes [a, b): the rows there, or the stretches of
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
  int v =
      static_cast<int>(std::upper_bound(at.begin() + 1, at.begin() + n + 2, a) - at.begin()) - 1;
  for (; v <= n + 1 && at[v] < b; ++v) {
    const std::int64_t lo = std::max(a, at[v]) - at[v];
    if (v == n + 1) {
      const std::int64_t hi =
          std::min<std::int64_t>(b - at[v], static_cast<std::int64_t>(last.size()));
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
  const std::vector<std::int64_t> at = Offsets(out.base);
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
    Maker<Cell> m(kPiece);
    for (;;) {
      const std::int64_t k = claim.fetch_add(1);
      if (k >= chunks || failure.load() != 0) return;
      const std::int64_t a = std::max<std::int64_t>(out.base, (first + k) * kPiece);
      const std::int64_t b = std::min<std::int64_t>(stop, (first + k + 1) * kPiece);
      Cut(a, b, at, last, m);
      if (apart && !common::EnterWrite()) return;
      const int err =
          PutAt(out.fd, static_cast<off_t>(a), m.iov.data(), static_cast<int>(m.iov.size()));
      if (apart) common::LeaveWrite();
      if (err != 0) {
        int none = 0;
        failure.compare_exchange_strong(none, err);
        return;
      }
      common::ProgressAt(static_cast<double>(written.fetch_add(b - a) + (b - a)));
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

// Into a pipe (or a file opened for appending), window by window: the
// workers make them, this thread writes each whole before its slot is
// made again.
template <class Cell>
int Streamed(const Target& out, int workers, std::int64_t& length) {
  const std::vector<std::int64_t> at = Offsets(0);
  const std::string last = std::to_string(best) + "\n";
  length = at[n + 1] + static_cast<std::int64_t>(last.size());
  common::ProgressStart(static_cast<double>(length), "B");
  const int windows = static_cast<int>((length + kWindow - 1) / kWindow);
  const int slots = workers + kSpare;
  std::vector<std::unique_ptr<Maker<Cell>>> slot(static_cast<std::size_t>(slots));
  std::vector<int> ready(static_cast<std::size_t>(slots), -1);  // the window a slot holds
  Sink k;
  k.fd = out.fd;
  k.at = out.base;
  std::mutex mu;
  std::condition_variable cv;
  int freed = 0;  // windows written, their slots free again
  bool stop = false, starved = false;
  std::atomic<int> claim{0};
  auto make = [&](int w) {
    std::unique_ptr<Maker<Cell>>& m = slot[static_cast<std::size_t>(w % slots)];
    if (!m) m.reset(new Maker<Cell>(kWindow));
    const std::int64_t a = static_cast<std::int64_t>(w) * kWindow;
    Cut(a, std::min<std::int64_t>(length, a + kWindow), at, last, *m);
  };
  auto worker = [&] {
    try {
      for (;;) {
        const int w = claim.fetch_add(1);
        if (w >= windows) return;
        {
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] { return stop || freed > w - slots; });
          if (stop) return;
        }
        make(w);
        std::lock_guard<std::mutex> lock(mu);
        ready[static_cast<std::size_t>(w % slots)] = w;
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
  for (int w = 0; w < windows && k.err == 0; ++w) {
    if (crew.empty()) {
      make(w);
    } else {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return stop || ready[static_cast<std::size_t>(w % slots)] == w; });
      if (stop) break;
    }
    for (const iovec& p : slot[static_cast<std::size_t>(w % slots)]->iov) {
      Put(k, static_cast<const char*>(p.iov_base), p.iov_len);
    }
    Drain(k);
    common::ProgressAt(static_cast<double>(k.done));
    std::lock_guard<std::mutex> lock(mu);
    freed = w + 1;
    cv.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;  // the workers end at their next window
    cv.notify_all();
  }
  for (std::thread& th : crew) th.join();
  return starved ? ENOMEM : k.err;
}

}  // namespace

template <class Cell>
int Ordered(const Target& out, int workers, std::int64_t& length) {
  Fields();
  const int err =
      out.seek ? Chunked<Cell>(out, workers, length) : Streamed<Cell>(out, workers, length);
  NoFields();
  return err;
}

template int Ordered<std::uint16_t>(const Target&, int, std::int64_t&);
template int Ordered<std::int32_t>(const Target&, int, std::int64_t&);

double OrderedBytes(int workers, int cell, bool remake) {
  // Each thread's text (a piece's fields, which take about a third of its
  // bytes on the trees that keep few rows) and, when rows are made again,
  // two rows of cells; into a pipe, the windows' likewise; the marker run
  // and the field table.
  const double thread = (remake ? 2.0 * cell * (n + 1) : 0) + kPiece / 3 + 32 * 1024;
  const double window = (remake ? 2.0 * cell * (n + 1) : 0) + kWindow / 2;
  return (workers + 1) * thread + (workers + kSpare) * window + 3.0 * n +
         8.0 * std::min(std::max(n, 999), 99999);
}

}  // namespace tulm
