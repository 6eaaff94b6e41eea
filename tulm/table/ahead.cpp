#include "tulm/table/ahead.h"

#include <new>
#include <system_error>

#include "common/files.h"
#include "common/threads.h"
#include "tulm/table/fields.h"
#include "tulm/table/sink.h"
#include "tulm/tree/tables.h"

namespace tulm {

Ahead::Ahead(common::Job& j) : job(j), asked(j.team.size > 0 ? j.team.size : j.team.asked) {
  if (static_cast<double>(n) * (3.0 * n + 1) < kApartBytes) return;
  try {
    helper = common::Spawn([this] { Run(true); });
  } catch (const std::system_error&) {
    // done when waited for
  }
}

Ahead::~Ahead() { Stop(); }

void Ahead::Stop() {
  if (helper.joinable()) helper.join();
  joined = true;
}

int Ahead::Cores() {
  if (asked > 0) return asked;
  if (!helper.joinable()) return common::Cores();
  int c = 0;
  while ((c = cores.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
  return c;
}

void Ahead::Run(bool apart) {
  if (apart && asked == 0) cores.store(common::Cores(), std::memory_order_release);
  // Apart, only while no signal is ending the run, which then empties the
  // output (the thread that takes the signal does it). A refused run
  // empties it too.
  if (job.out.seek && (!apart || common::EnterWrite())) {
    const std::int64_t bytes = static_cast<std::int64_t>(n) * (3LL * n + 1);
    Reserve(job.out.fd, job.out.base, bytes);
    if (apart) common::LeaveWrite();
    reserved = bytes;
  }
  try {
    Fields(n);
  } catch (const std::bad_alloc&) {
    // the writer makes them, or says the memory ran out
  }
}

std::int64_t Ahead::Join() {
  if (!joined) {
    joined = true;
    if (helper.joinable()) {
      helper.join();
    } else {
      Run(false);
    }
  }
  return reserved;
}

}  // namespace tulm
