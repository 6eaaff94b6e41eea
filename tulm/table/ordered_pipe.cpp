// The table in node order into a pipe, or a file opened for appending
// (ordered.h): the workers make windows of kWindow bytes in slots, and this
// thread writes each whole, in order, before its slot is made again.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/progress.h"
#include "tulm/table/geometry.h"
#include "tulm/table/ordered.h"
#include "tulm/table/sink.h"

namespace tulm {

// Window w lives in slot w % slots, which passes back and forth: the worker that claimed w fills
// it, ready hands it to this thread, and freed gives it back for window w + slots. mu guards
// ready, freed, stop and starved, while cutting and writing run outside it.
template <class Cell>
int ToPipe(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide) {
  // Offsets count from the table's start, so window w begins at w * kWindow; out.base goes only to
  // the sink.
  const std::vector<std::int64_t> at = Offsets(rows.extra, 0);
  const std::string last = std::to_string(rows.answer.cut) + "\n";
  length = at[n + 1] + static_cast<std::int64_t>(last.size());
  common::ProgressStart(static_cast<double>(length), "B");
  // Rounded up: 600000 bytes make 3 windows, the last of 75712 bytes.
  const int windows = static_cast<int>((length + kWindow - 1) / kWindow);
  const int slots = workers + kSpare;
  std::vector<std::unique_ptr<Maker<Cell>>> slot(static_cast<std::size_t>(slots));
  std::vector<int> ready(static_cast<std::size_t>(slots), -1);  // the window a slot holds
  Widen(out.fd);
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
    // Made by the slot's first window and reused by later ones, so its buffers are not taken anew.
    if (!m) m.reset(new Maker<Cell>(tree, rows, wide, kWindow));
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
          // With 5 slots, window 7 waits until window 2 is written (freed = 3). The window due
          // next never waits here, as freed already equals it, so the writer cannot be left stuck.
          cv.wait(lock, [&] { return stop || freed > w - slots; });
          if (stop) return;
        }
        make(w);
        std::lock_guard<std::mutex> lock(mu);
        // Set only after the cut is complete; the lock makes the slot's contents visible to the
        // writer.
        ready[static_cast<std::size_t>(w % slots)] = w;
        cv.notify_all();
      }
    } catch (const std::bad_alloc&) {
      // Caught here because an exception leaving a thread ends the program; stop wakes the writer,
      // which would otherwise wait for this window forever.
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
    // With no worker started, this thread cuts each window itself just before writing it.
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
    // Must come before freed moves on, since a worker may then overwrite the bytes this window's
    // iov points to.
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
  // After the joins starved can be read without the lock, and no worker still uses the locals it
  // captured.
  for (std::thread& th : crew) th.join();
  return starved ? ENOMEM : k.err;
}

template int ToPipe<std::uint16_t>(const Target&, int, const Tree&, const Rows<std::uint16_t>&,
                                   std::int64_t&, bool);
template int ToPipe<std::int32_t>(const Target&, int, const Tree&, const Rows<std::int32_t>&,
                                  std::int64_t&, bool);

}  // namespace tulm
