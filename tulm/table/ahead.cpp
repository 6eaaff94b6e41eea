// The work ahead of the table's run (ahead.h), on its helper thread or when
// waited for.
// Needs: as ahead.h says. Time: as ahead.h says. Memory: as ahead.h says.
// Threads: as ahead.h says.
#include "tulm/table/ahead.h"

#include <new>
#include <system_error>

#include "common/files.h"
#include "common/threads.h"
#include "tulm/table/fields.h"
#include "tulm/table/sink.h"
#include "tulm/tree/tables.h"

namespace tulm {

namespace {

// All of the work; apart: on the helper thread.
void Work(Ahead& ahead, bool apart) {
  if (apart && ahead.asked == 0) ahead.cores.store(common::Cores(), std::memory_order_release);
  // Apart, only while no signal is ending the run, which then empties the
  // output (the thread that takes the signal does it). A refused run
  // empties it too.
  const common::Output& out = ahead.job.out;
  if (out.seek && (!apart || common::EnterWrite())) {
    const std::int64_t bytes = static_cast<std::int64_t>(n) * (3LL * n + 1);
    Preallocate(out.fd, out.base, bytes);
    if (apart) common::LeaveWrite();
    ahead.preallocated = bytes;
  }
  try {
    Fields(n);
  } catch (const std::bad_alloc&) {
    // the writer makes them, or says the memory ran out
  }
}

}  // namespace

Ahead::~Ahead() { StopAhead(*this); }

void StartAhead(Ahead& ahead) {
  common::Job& j = ahead.job;
  ahead.asked = j.team.size > 0 ? j.team.size : j.team.asked;
  if (static_cast<double>(n) * (3.0 * n + 1) < kApartBytes) return;
  try {
    ahead.helper = common::Spawn([&ahead] { Work(ahead, true); });
  } catch (const std::system_error&) {
    // done when waited for
  }
}

void StopAhead(Ahead& ahead) {
  if (ahead.helper.joinable()) ahead.helper.join();
  ahead.waited = true;
}

int AheadCores(Ahead& ahead) {
  if (ahead.asked > 0) return ahead.asked;
  // The helper's count when it has one; else this thread counts too rather
  // than wait for a helper that has yet to run (on a loaded machine it may
  // wait for a CPU itself).
  const int c = ahead.helper.joinable() ? ahead.cores.load(std::memory_order_acquire) : 0;
  return c > 0 ? c : common::Cores();
}

std::int64_t AwaitAhead(Ahead& ahead) {
  if (!ahead.waited) {
    ahead.waited = true;
    if (ahead.helper.joinable()) {
      ahead.helper.join();
    } else {
      Work(ahead, false);
    }
  }
  return ahead.preallocated;
}

}  // namespace tulm
