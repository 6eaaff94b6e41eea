// The table placed: each row written at its own offset as the merge
// finishes it. The rows of a unit are suffixes of its top's row, so their
// fields are suffixes of its text: formatted once, written once a node.
// A worker thread merges and formats; this thread writes.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "fields.h"
#include "files.h"
#include "merge.h"
#include "progress.h"
#include "report.h"
#include "rows.h"
#include "sink.h"
#include "tables.h"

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

}  // namespace

template <class Cell>
int Placed(const Target& out, int workers, std::int64_t& length) {
  Fields();
  // Where each row starts; the answer line after the last.
  std::vector<std::int64_t> at(static_cast<std::size_t>(n) + 2, 0);
  at[1] = out.base;
  for (int v = 1; v <= n; ++v) {
    at[v + 1] = at[v] + 3LL * n + 1 + static_cast<std::int64_t>(extra[v]);
  }
  const std::string last = std::to_string(best) + "\n";
  length = at[n + 1] - out.base + static_cast<std::int64_t>(last.size());
  Reserve(out.fd, out.base, length);
  common::ProgressStart(static_cast<double>(length), "B");

  std::uint64_t written = 0;
  int err = 0;
  // Writes the rows of the unit topped by b.top, whose text holds the top's fields.
  auto write = [&](const Batch& b) {
    const int u = b.top;
    const int r = dep[low[u]] - dep[u] + 1;
    std::size_t skip = 0;  // bytes of the top's fields before node j's
    int y = u;
    for (int j = 0; j < r && err == 0; ++j, y = heavy[y]) {
      if (j > 0) skip = 3 * static_cast<std::size_t>(j) + (extra[u] - extra[y]);
      iovec iov[2] = {
          {const_cast<char*>(b.text.data() + skip), b.text.size - skip},
          {const_cast<char*>(Tail(nr[y])), 3 * static_cast<std::size_t>(n - nr[y]) + 1}};
      err = PutAt(out.fd, static_cast<off_t>(at[y]), iov, 2);
      written += iov[0].iov_len + iov[1].iov_len;
    }
    common::ProgressAt(static_cast<double>(written));
  };
  // The rows of nodes that node 1 does not reach: all markers.
  for (int v = 1; v <= n && err == 0; ++v) {
    if (nr[v] != 0) continue;
    iovec iov[1] = {{const_cast<char*>(Tail(0)), 3 * static_cast<std::size_t>(n) + 1}};
    err = PutAt(out.fd, static_cast<off_t>(at[v]), iov, 1);
  }

  std::mutex mu;
  std::condition_variable cv;
  std::deque<Batch> full;   // made, to be written
  std::vector<Text> pool;   // written, for reuse
  std::size_t waiting = 0;  // bytes in full
  bool done = false, stop = false, starved = false;
  auto make = [&](bool apart) {
    Stream<Cell>([&](int u, const Cell* row) {
      Batch b;
      b.top = u;
      if (apart) {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return stop || waiting < kQueue; });
        if (stop) throw Halt();
        if (!pool.empty()) {
          b.text = std::move(pool.back());
          pool.pop_back();
        }
      }
      b.text.size = 0;
      Format(b.text, row, nr[u], 3 * static_cast<std::size_t>(nr[u]) + extra[u]);
      if (!apart) {
        write(b);
        if (err != 0) throw Halt();
        return;
      }
      std::lock_guard<std::mutex> lock(mu);
      waiting += b.text.size;
      full.push_back(std::move(b));
      cv.notify_all();
    });
  };
  std::thread maker;
  if (workers > 0 && err == 0) {
    try {
      maker = common::Spawn([&] {
        try {
          make(true);
        } catch (const Halt&) {
          // writing failed; the error is the writer's to report
        } catch (const std::bad_alloc&) {
          std::lock_guard<std::mutex> lock(mu);
          starved = true;
        }
        std::lock_guard<std::mutex> lock(mu);
        done = true;
        cv.notify_all();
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
    for (;;) {
      Batch b;
      {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return done || !full.empty(); });
        if (full.empty()) break;
        b = std::move(full.front());
        full.pop_front();
        waiting -= b.text.size;
      }
      if (err == 0) write(b);
      std::lock_guard<std::mutex> lock(mu);
      if (err != 0) stop = true;
      if (pool.size() < kPool) pool.push_back(std::move(b.text));
      cv.notify_all();
    }
    maker.join();
  }
  if (err == 0 && !starved) {
    iovec iov[1] = {{const_cast<char*>(last.data()), last.size()}};
    err = PutAt(out.fd, static_cast<off_t>(at[n + 1]), iov, 1);
  }
  NoFields();
  return starved ? ENOMEM : err;
}

double PlacedBytes() {
  // The rows waiting and the texts kept for reuse (each a unit's fields, up
  // to 5 characters a cell), the offsets, the marker run and the field table.
  return kQueue + (kPool + 2) * 5.0 * n + 8.0 * (n + 2) + 3.0 * n +
         8.0 * std::min(std::max(n, 999), 99999);
}

template int Placed<std::uint16_t>(const Target&, int, std::int64_t&);
template int Placed<std::int32_t>(const Target&, int, std::int64_t&);

}  // namespace tulm
