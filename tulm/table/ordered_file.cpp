// The table in node order into a regular file (ordered.h): blocks of kBlock
// bytes on kBlock boundaries, claimed in turn by the workers and this thread,
// each made and written at its offset by one thread, so every write fills
// whole large pages and copies text its own thread has just made.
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

template <class Cell>
int ToFile(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide) {
  const std::vector<std::int64_t> at = Offsets(rows.extra, out.base);
  const std::string last = std::to_string(rows.answer.cut) + "\n";
  const std::int64_t stop = at[n + 1] + static_cast<std::int64_t>(last.size());
  length = stop - out.base;
  if (length > out.reserved) Reserve(out.fd, out.base + out.reserved, length - out.reserved);
  common::ProgressStart(static_cast<double>(length), "B");
  const std::int64_t first = out.base / kBlock;
  const std::int64_t blocks = (stop + kBlock - 1) / kBlock - first;
  std::atomic<std::int64_t> claim{0};
  std::atomic<std::int64_t> written{0};
  std::atomic<int> failure{0};
  // Makes and writes blocks until none is left; apart: on a worker thread.
  auto run = [&](bool apart) {
    Maker<Cell> m(tree, rows, wide, kBlock);
    for (;;) {
      const std::int64_t k = claim.fetch_add(1);
      if (k >= blocks || failure.load() != 0) return;
      const std::int64_t a = std::max<std::int64_t>(out.base, (first + k) * kBlock);
      const std::int64_t b = std::min<std::int64_t>(stop, (first + k + 1) * kBlock);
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

template int ToFile<std::uint16_t>(const Target&, int, const Tree&, const Rows<std::uint16_t>&,
                                   std::int64_t&, bool);
template int ToFile<std::int32_t>(const Target&, int, const Tree&, const Rows<std::int32_t>&,
                                  std::int64_t&, bool);

}  // namespace tulm
