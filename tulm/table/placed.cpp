// The table placed: each unit's rows written at their own offsets as the
// merge finishes them. The rows of a unit are suffixes of its top's row, so
// their fields are suffixes of its text: formatted once, written once a node.
// With a worker, it merges and formats into a bounded queue of batches while
// this thread writes them.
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
#include "tulm/table/merge.h"
#include "tulm/table/fields.h"
#include "tulm/table/geometry.h"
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

  // A batch to fill, once there is room; throws Halt once writing has failed.
  Batch Take(int top) {
    Batch b;
    b.top = top;
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return stop || waiting < kQueue; });
    if (stop) throw Halt();
    if (!pool.empty()) {
      b.text = std::move(pool.back());
      pool.pop_back();
    }
    return b;
  }
  void Push(Batch&& b) {
    std::lock_guard<std::mutex> lock(mu);
    waiting += b.text.size;
    full.push_back(std::move(b));
    cv.notify_all();
  }
  // The next batch to write; false once the maker is done and none is left.
  bool Pop(Batch& b) {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return done || !full.empty(); });
    if (full.empty()) return false;
    b = std::move(full.front());
    full.pop_front();
    waiting -= b.text.size;
    return true;
  }
  // b is written (failed, when err is set): its text goes back to the pool.
  void Written(Batch&& b, int err) {
    std::lock_guard<std::mutex> lock(mu);
    if (err != 0) stop = true;
    if (pool.size() < kPool) pool.push_back(std::move(b.text));
    cv.notify_all();
  }
  void Finish(bool outOfMemory) {
    std::lock_guard<std::mutex> lock(mu);
    starved = starved || outOfMemory;
    done = true;
    cv.notify_all();
  }
};

}  // namespace

template <class Cell>
int Placed(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide) {
  Fields(n);
  const std::vector<std::int64_t> at = Offsets(rows.extra, out.base);
  const std::string last = std::to_string(rows.answer.cut) + "\n";
  length = at[n + 1] - out.base + static_cast<std::int64_t>(last.size());
  if (length > out.reserved) Reserve(out.fd, out.base + out.reserved, length - out.reserved);
  common::ProgressStart(static_cast<double>(length), "B");

  std::uint64_t written = 0;
  int err = WriteUnreached(at, out.fd);
  Queue queue;
  // Merges and formats each unit's rows; apart: on the maker thread, into
  // the queue, else written at once.
  auto make = [&](bool apart) {
    Stream<Cell>(
        tree,
        [&](int u, const Cell* row) {
          Batch b;
          if (apart) {
            b = queue.Take(u);
          } else {
            b.top = u;
          }
          b.text.size = 0;
          Format(b.text, row, nr[u], 3 * static_cast<std::size_t>(nr[u]) + rows.extra[u], wide);
          if (!apart) {
            err = WriteUnit(tree, rows.extra, at, b, out.fd, written);
            if (err != 0) throw Halt();
            return;
          }
          queue.Push(std::move(b));
        },
        wide);
  };
  std::thread maker;
  if (workers > 0 && err == 0) {
    try {
      maker = common::Spawn([&] {
        bool starved = false;
        try {
          make(true);
        } catch (const Halt&) {
          // writing failed; the error is the writer's to report
        } catch (const std::bad_alloc&) {
          starved = true;
        }
        queue.Finish(starved);
      });
    } catch (const std::system_error&) {
      // no thread to be had: this one makes the rows too
    }
  }
  if (!maker.joinable()) {
    try {
      if (err == 0) make(false);
    } catch (const Halt&) {
      // err says why
    }
  } else {
    for (Batch b; queue.Pop(b);) {
      if (err == 0) err = WriteUnit(tree, rows.extra, at, b, out.fd, written);
      queue.Written(std::move(b), err);
    }
    maker.join();
  }
  if (err == 0 && !queue.starved) {
    iovec iov[1] = {{const_cast<char*>(last.data()), last.size()}};
    err = PutAt(out.fd, static_cast<off_t>(at[n + 1]), iov, 1);
  }
  NoFields();
  return queue.starved ? ENOMEM : err;
}

double PlacedBytes() {
  // The rows waiting and the texts kept for reuse (each a unit's fields, up
  // to 5 characters a cell), the offsets, the marker run and the field table.
  return kQueue + (kPool + 2) * 5.0 * n + 8.0 * (n + 2) + 3.0 * n + FieldTableBytes(n);
}

template int Placed<std::uint16_t>(const Target&, int, const Tree&, const Rows<std::uint16_t>&,
                                   std::int64_t&, bool);
template int Placed<std::int32_t>(const Target&, int, const Tree&, const Rows<std::int32_t>&,
                                  std::int64_t&, bool);

}  // namespace tulm
