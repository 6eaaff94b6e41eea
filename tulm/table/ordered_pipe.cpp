// The table in node order into a pipe, or a file opened for appending
// (ordered.h): the workers make blocks of kPipeBlock bytes in slots, and this
// thread writes each whole, in order, before its slot is made again.
// Needs: Fields(n). Time: as ordered.h says. Memory: a Maker a slot, the
// workers' and kSpare more. Threads: the workers make, this one writes.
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

namespace {

// The blocks of the pipe's bytes, the slots they are made in, and how far
// the making and the writing are.
template <class Cell>
struct PipeBlocks {
  const Tree& tree;
  const Rows<Cell>& rows;
  bool wide;
  const std::vector<std::int64_t>& at;
  const std::string& last;
  std::int64_t length;
  int count;  // blocks
  std::vector<std::unique_ptr<Maker<Cell>>> slot;
  std::vector<int> ready;  // the block a slot holds, -1 for none
  std::mutex mu{};
  std::condition_variable cv{};
  int freed = 0;  // blocks written, their slots free again
  bool stop = false, starved = false;
  std::atomic<int> claim{0};
};

// The text of block k into its slot.
template <class Cell>
void MakeTextBlock(PipeBlocks<Cell>& pb, int k) {
  std::unique_ptr<Maker<Cell>>& m = pb.slot[static_cast<std::size_t>(k) % pb.slot.size()];
  if (!m) m.reset(new Maker<Cell>(MakerFor(pb.tree, pb.rows, pb.wide, kPipeBlock)));
  const std::int64_t from = static_cast<std::int64_t>(k) * kPipeBlock;
  TextOf(from, std::min<std::int64_t>(pb.length, from + kPipeBlock), pb.at, pb.last, *m);
}

// A worker: claims the next block, waits for its slot to be free, makes it.
template <class Cell>
void MakeBlocks(PipeBlocks<Cell>& pb) {
  const int slots = static_cast<int>(pb.slot.size());
  try {
    for (;;) {
      const int k = pb.claim.fetch_add(1);
      if (k >= pb.count) return;
      {
        std::unique_lock<std::mutex> lock(pb.mu);
        pb.cv.wait(lock, [&] { return pb.stop || pb.freed > k - slots; });
        if (pb.stop) return;
      }
      MakeTextBlock(pb, k);
      std::lock_guard<std::mutex> lock(pb.mu);
      pb.ready[static_cast<std::size_t>(k % slots)] = k;
      pb.cv.notify_all();
    }
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lock(pb.mu);
    pb.starved = pb.stop = true;
    pb.cv.notify_all();
  }
}

// Writes the blocks in order, each once made (by this thread, when there
// is no worker), into k.
template <class Cell>
void WriteBlocks(PipeBlocks<Cell>& pb, Sink& k, bool alone) {
  const int slots = static_cast<int>(pb.slot.size());
  for (int b = 0; b < pb.count && k.err == 0; ++b) {
    if (alone) {
      MakeTextBlock(pb, b);
    } else {
      std::unique_lock<std::mutex> lock(pb.mu);
      pb.cv.wait(lock,
                 [&] { return pb.stop || pb.ready[static_cast<std::size_t>(b % slots)] == b; });
      if (pb.stop) break;
    }
    for (const iovec& p : pb.slot[static_cast<std::size_t>(b % slots)]->iov) {
      Put(k, static_cast<const char*>(p.iov_base), p.iov_len);
    }
    Drain(k);
    common::ProgressAt(static_cast<double>(k.done));
    std::lock_guard<std::mutex> lock(pb.mu);
    pb.freed = b + 1;
    pb.cv.notify_all();
  }
  std::lock_guard<std::mutex> lock(pb.mu);
  pb.stop = true;  // the workers end at their next block
  pb.cv.notify_all();
}

}  // namespace

template <class Cell>
int ToPipe(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide) {
  const std::vector<std::int64_t> at = Offsets(rows.extra, 0);
  const std::string last = std::to_string(rows.answer.cut) + "\n";
  length = at[n + 1] + static_cast<std::int64_t>(last.size());
  common::ProgressStart(static_cast<double>(length), "B");
  const int slots = workers + kSpare;
  PipeBlocks<Cell> pb{tree,
                      rows,
                      wide,
                      at,
                      last,
                      length,
                      static_cast<int>((length + kPipeBlock - 1) / kPipeBlock),
                      std::vector<std::unique_ptr<Maker<Cell>>>(static_cast<std::size_t>(slots)),
                      std::vector<int>(static_cast<std::size_t>(slots), -1)};
  common::WidenPipe(out.fd);
  Sink k;
  k.fd = out.fd;
  k.at = out.base;
  std::vector<std::thread> crew;
  for (int i = 0; i < workers; ++i) {
    try {
      crew.push_back(common::Spawn([&pb] { MakeBlocks(pb); }));
    } catch (const std::system_error&) {
      break;  // fewer threads than asked (an address-space limit, say)
    }
  }
  WriteBlocks(pb, k, crew.empty());
  for (std::thread& th : crew) th.join();
  return pb.starved ? ENOMEM : k.err;
}

template int ToPipe<std::uint16_t>(const Target&, int, const Tree&, const Rows<std::uint16_t>&,
                                   std::int64_t&, bool);
template int ToPipe<std::uint32_t>(const Target&, int, const Tree&, const Rows<std::uint32_t>&,
                                   std::int64_t&, bool);

}  // namespace tulm
