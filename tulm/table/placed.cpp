// The table placed (write.h Placed): each unit's rows written at their own
// offsets as the merge finishes them. The rows of a unit are suffixes of its
// top's row, so their fields are suffixes of its text: formatted once,
// written once a node. With a worker, a maker thread merges and formats into
// a bounded queue of batches while this thread writes them.
// Needs: Gather's counts and answer. Time: the merge again and a write a
// node. Memory: PlacedBytes (write.h). Threads: a maker and this one.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/progress.h"
#include "tulm/table/fields.h"
#include "tulm/table/geometry.h"
#include "tulm/table/merge.h"
#include "tulm/table/sink.h"
#include "tulm/table/write.h"

namespace tulm {

namespace {

constexpr std::size_t kQueue = 2 << 20;  // bytes of formatted rows waiting to be written, at most
constexpr std::size_t kPool = 16;        // written texts kept for reuse, at most

// A unit's rows, formatted: the top's fields, each node's row a suffix.
struct Batch {
  Text text;
  int top = 0;
};

struct Halt {};  // thrown out of the merge once writing has failed

// Writes the rows of the unit topped by b.top at their offsets; 0 or an errno.
int WriteUnit(const Tree& tree, const std::vector<std::uint64_t>& extra,
              const std::vector<std::int64_t>& at, const Batch& b, int fd, std::uint64_t& written) {
  const int u = b.top;
  const int r = tree.dep[tree.low[u]] - tree.dep[u] + 1;
  std::size_t skip = 0;  // bytes of the top's fields before node j's
  int err = 0;
  int y = u;
  for (int j = 0; j < r && err == 0; ++j, y = tree.heavy[y]) {
    if (j > 0) skip = 3 * static_cast<std::size_t>(j) + (extra[u] - extra[y]);
    iovec iov[2] = {{const_cast<char*>(b.text.data() + skip), b.text.size - skip},
                    {const_cast<char*>(Tail(nr[y])), 3 * static_cast<std::size_t>(n - nr[y]) + 1}};
    err = PutAt(fd, static_cast<off_t>(at[y]), iov, 2);
    written += iov[0].iov_len + iov[1].iov_len;
  }
  common::ProgressAt(static_cast<double>(written));
  return err;
}

// The rows of nodes that node 1 does not reach: all markers. 0 or an errno.
int WriteUnreached(const std::vector<std::int64_t>& at, int fd) {
  int err = 0;
  for (int v = 1; v <= n && err == 0; ++v) {
    if (nr[v] != 0) continue;
    iovec iov[1] = {{const_cast<char*>(Tail(0)), 3 * static_cast<std::size_t>(n) + 1}};
    err = PutAt(fd, static_cast<off_t>(at[v]), iov, 1);
  }
  return err;
}

// The batches a maker thread hands to the writer, within kQueue bytes, and
// the written texts kept for reuse.
struct Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Batch> full;   // made, to be written
  std::vector<Text> pool;   // written, for reuse
  std::size_t waiting = 0;  // bytes in full
  bool done = false, stop = false, starved = false;
};

// A batch to fill for the unit topped by top, once there is room; throws
// Halt once writing has failed.
Batch NewBatch(Queue& q, int top) {
  Batch b;
  b.top = top;
  std::unique_lock<std::mutex> lock(q.mu);
  q.cv.wait(lock, [&] { return q.stop || q.waiting < kQueue; });
  if (q.stop) throw Halt();
  if (!q.pool.empty()) {
    b.text = std::move(q.pool.back());
    q.pool.pop_back();
  }
  return b;
}

void PushBatch(Queue& q, Batch&& b) {
  std::lock_guard<std::mutex> lock(q.mu);
  q.waiting += b.text.size;
  q.full.push_back(std::move(b));
  q.cv.notify_all();
}

// The next batch to write; false once the maker is done and none is left.
bool NextBatch(Queue& q, Batch& b) {
  std::unique_lock<std::mutex> lock(q.mu);
  q.cv.wait(lock, [&] { return q.done || !q.full.empty(); });
  if (q.full.empty()) return false;
  b = std::move(q.full.front());
  q.full.pop_front();
  q.waiting -= b.text.size;
  return true;
}

// b is written (failed, when err is set): its text goes back to the pool.
void BatchWritten(Queue& q, Batch&& b, int err) {
  std::lock_guard<std::mutex> lock(q.mu);
  if (err != 0) q.stop = true;
  if (q.pool.size() < kPool) q.pool.push_back(std::move(b.text));
  q.cv.notify_all();
}

// The maker has made its last batch (or ran out of memory).
void MakerDone(Queue& q, bool outOfMemory) {
  std::lock_guard<std::mutex> lock(q.mu);
  q.starved = q.starved || outOfMemory;
  q.done = true;
  q.cv.notify_all();
}

// What the merge writes into: the offsets, the output and the queue.
template <class Cell>
struct Placing {
  const Tree& tree;
  const Rows<Cell>& rows;
  const std::vector<std::int64_t>& at;
  int fd;
  bool wide;
  Queue queue{};
  std::uint64_t written = 0;
  int err = 0;
};

// Merges and formats each unit's rows; apart: on the maker thread, into the
// queue, else written at once (throwing Halt when a write fails).
template <class Cell>
void MakeRows(Placing<Cell>& pl, bool apart) {
  MergeUnits<Cell>(
      pl.tree,
      [&](int u, const Cell* row) {
        Batch b;
        if (apart) {
          b = NewBatch(pl.queue, u);
        } else {
          b.top = u;
        }
        b.text.size = 0;
        Format(b.text, row, nr[u], 3 * static_cast<std::size_t>(nr[u]) + pl.rows.extra[u], pl.wide);
        if (!apart) {
          pl.err = WriteUnit(pl.tree, pl.rows.extra, pl.at, b, pl.fd, pl.written);
          if (pl.err != 0) throw Halt();
          return;
        }
        PushBatch(pl.queue, std::move(b));
      },
      pl.wide);
}

// The maker thread's work: the rows into the queue, and the end said.
template <class Cell>
void MakeApart(Placing<Cell>& pl) {
  bool starved = false;
  try {
    MakeRows(pl, true);
  } catch (const Halt&) {
    // writing failed; the error is the writer's to report
  } catch (const std::bad_alloc&) {
    starved = true;
  }
  MakerDone(pl.queue, starved);
}

// The rows made and written: by a maker thread while this one writes, when
// there is a worker and a thread to be had, else by this one alone.
template <class Cell>
void MakeAndWrite(Placing<Cell>& pl, int workers) {
  std::thread maker;
  if (workers > 0) {
    try {
      maker = common::Spawn([&pl] { MakeApart(pl); });
    } catch (const std::system_error&) {
      // no thread to be had: this one makes the rows too
    }
  }
  if (!maker.joinable()) {
    try {
      MakeRows(pl, false);
    } catch (const Halt&) {
      // err says why
    }
    return;
  }
  for (Batch b; NextBatch(pl.queue, b);) {
    if (pl.err == 0) pl.err = WriteUnit(pl.tree, pl.rows.extra, pl.at, b, pl.fd, pl.written);
    BatchWritten(pl.queue, std::move(b), pl.err);
  }
  maker.join();
}

}  // namespace

template <class Cell>
int Placed(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide) {
  Fields(n);
  const std::vector<std::int64_t> at = Offsets(rows.extra, out.base);
  const std::string last = std::to_string(rows.answer.cut) + "\n";
  length = at[n + 1] - out.base + static_cast<std::int64_t>(last.size());
  if (length > out.preallocated) {
    Preallocate(out.fd, out.base + out.preallocated, length - out.preallocated);
  }
  common::ProgressStart(static_cast<double>(length), "B");
  Placing<Cell> pl{tree, rows, at, out.fd, wide};
  pl.err = WriteUnreached(at, out.fd);
  if (pl.err == 0) MakeAndWrite(pl, workers);
  if (pl.err == 0 && !pl.queue.starved) {
    iovec iov[1] = {{const_cast<char*>(last.data()), last.size()}};
    pl.err = PutAt(out.fd, static_cast<off_t>(at[n + 1]), iov, 1);
  }
  NoFields();
  return pl.queue.starved ? ENOMEM : pl.err;
}

double PlacedBytes() {
  // The rows waiting and the texts kept for reuse (each a unit's fields, up
  // to 5 characters a cell), the offsets, the marker run and the field
  // texts; and the row being written, the file's pages it fills.
  return kQueue + (kPool + 2) * 5.0 * n + 8.0 * (n + 2) + 3.0 * n + FieldTextBytes(n) +
         2 * (3.0 * n + 1);
}

template int Placed<std::uint16_t>(const Target&, int, const Tree&, const Rows<std::uint16_t>&,
                                   std::int64_t&, bool);
template int Placed<std::uint32_t>(const Target&, int, const Tree&, const Rows<std::uint32_t>&,
                                   std::int64_t&, bool);

}  // namespace tulm
