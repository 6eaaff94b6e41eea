// The table in node order into a regular file (ordered.h): blocks of kBlock
// bytes on kBlock boundaries, claimed in turn by the workers and this thread,
// each made and written at its offset by one thread, so every write fills
// whole large pages and copies text its own thread has just made.
// Needs: Fields(n). Time: as ordered.h says. Memory: a Maker a thread.
// Threads: the workers and this one, each writing between EnterWrite and
// LeaveWrite.
#include <algorithm>
#include <atomic>
#include <cerrno>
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

// The file's blocks from the answer's base to stop, and how far the
// threads are with them.
template <class Cell>
struct FileBlocks {
  const Target& out;
  const Tree& tree;
  const Rows<Cell>& rows;
  bool wide;
  const std::vector<std::int64_t>& at;
  const std::string& last;
  std::int64_t stop;
  std::int64_t first, count;  // the first block's number, and the blocks
  std::atomic<std::int64_t> claim{0};
  std::atomic<std::int64_t> written{0};
  std::atomic<int> failure{0};  // the first failed write's errno
};

void NoteFailure(std::atomic<int>& failure, int err) {
  int none = 0;
  failure.compare_exchange_strong(none, err);
}

// Makes and writes blocks until none is left; apart: on a worker thread.
template <class Cell>
void MakeAndWriteBlocks(FileBlocks<Cell>& fb, bool apart) {
  Maker<Cell> m = MakerFor(fb.tree, fb.rows, fb.wide, kBlock);
  for (;;) {
    const std::int64_t k = fb.claim.fetch_add(1);
    if (k >= fb.count || fb.failure.load() != 0) return;
    const std::int64_t from = std::max<std::int64_t>(fb.out.base, (fb.first + k) * kBlock);
    const std::int64_t to = std::min<std::int64_t>(fb.stop, (fb.first + k + 1) * kBlock);
    TextOf(from, to, fb.at, fb.last, m);
    if (apart && !common::EnterWrite()) return;
    const int err =
        PutAt(fb.out.fd, static_cast<off_t>(from), m.iov.data(), static_cast<int>(m.iov.size()));
    if (apart) common::LeaveWrite();
    if (err != 0) return NoteFailure(fb.failure, err);
    common::ProgressAt(static_cast<double>(fb.written.fetch_add(to - from) + (to - from)));
  }
}

}  // namespace

template <class Cell>
int ToFile(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide) {
  const std::vector<std::int64_t> at = Offsets(rows.extra, out.base);
  const std::string last = std::to_string(rows.answer.cut) + "\n";
  const std::int64_t stop = at[n + 1] + static_cast<std::int64_t>(last.size());
  length = stop - out.base;
  if (length > out.preallocated) {
    Preallocate(out.fd, out.base + out.preallocated, length - out.preallocated);
  }
  common::ProgressStart(static_cast<double>(length), "B");
  const std::int64_t first = out.base / kBlock;
  FileBlocks<Cell> fb{
      out, tree, rows, wide, at, last, stop, first, (stop + kBlock - 1) / kBlock - first};
  std::vector<std::thread> crew;
  for (int i = 0; i < workers; ++i) {
    try {
      crew.push_back(common::Spawn([&fb] {
        try {
          MakeAndWriteBlocks(fb, true);
        } catch (const std::bad_alloc&) {
          NoteFailure(fb.failure, ENOMEM);
        }
      }));
    } catch (const std::system_error&) {
      break;  // fewer threads than asked (an address-space limit, say)
    }
  }
  try {
    MakeAndWriteBlocks(fb, false);
  } catch (const std::bad_alloc&) {
    NoteFailure(fb.failure, ENOMEM);
  }
  for (std::thread& th : crew) th.join();
  return fb.failure.load();
}

template int ToFile<std::uint16_t>(const Target&, int, const Tree&, const Rows<std::uint16_t>&,
                                   std::int64_t&, bool);
template int ToFile<std::uint32_t>(const Target&, int, const Tree&, const Rows<std::uint32_t>&,
                                   std::int64_t&, bool);

}  // namespace tulm
