// The signal guard (guard.h): a handler over a process-wide record of the
// outputs it must mend, kept in lock-free values that a handler may read.
// Needs: nothing. Time: O(1) a call. Memory: O(PATH_MAX) for three outputs.
// Threads: the handler on the thread that owns the outputs; EnterWrite and
// LeaveWrite from any.
#include "common/guard.h"

#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "common/progress.h"

namespace common {

namespace {

const int kGuarded[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                        SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

// What the signal guard must do for one output: plain lock-free values, safe
// to read in a handler.
struct Guarded {
  std::atomic<bool> used{false};  // the slot holds an output
  std::atomic<bool> cut{false};   // written in place: cut back to base
  std::atomic<int> fd{-1};
  std::atomic<off_t> base{0};
  std::atomic<bool> named{false};  // hidden names a temporary that must go
  char hidden[PATH_MAX] = {};
};

// The guard's state, process-wide because the handler reads it: one slot for
// each output of a run, whether the handler is ending the run, and the writes
// under way in other threads, which it waits for before cutting a file back.
struct GuardState {
  bool set = false;  // the handler is installed
  Guarded slots[3];
  std::atomic<bool> stopping{false};
  std::atomic<int> busy{0};
};
GuardState guard;

void OnGuardedSignal(int sig) {
  guard.stopping.store(true);
  bool cut = false;
  for (Guarded& g : guard.slots) cut = cut || (g.used.load() && g.cut.load());
  // A file about to be cut back waits for the writes under way to it; those
  // are to regular files, and end within moments.
  while (cut && guard.busy.load() != 0) {
    timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
  }
  for (Guarded& g : guard.slots) {
    if (!g.used.load()) continue;
    if (g.cut.load()) {
      if (ftruncate(g.fd.load(), g.base.load()) != 0) {
        // nothing more can be done on the way out
      }
    } else if (g.named.load()) {
      unlink(g.hidden);
    }
  }
  ProgressErase();
  signal(sig, SIG_DFL);
  raise(sig);
}

Guarded* SlotOf(int fd) {
  for (Guarded& g : guard.slots) {
    if (g.used.load() && g.fd.load() == fd) return &g;
  }
  return nullptr;
}

void InstallGuard() {
  guard.set = true;
  struct sigaction sa {};
  sa.sa_handler = OnGuardedSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kGuarded) sigaddset(&sa.sa_mask, sig);
  for (int sig : kGuarded) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    struct sigaction was {};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

void Guard(int fd, off_t base, bool cutBack, const std::string& hidden) {
  if (!guard.set) InstallGuard();
  for (Guarded& g : guard.slots) {
    if (g.used.load()) continue;
    g.fd.store(fd);
    g.base.store(base);
    g.cut.store(cutBack);
    std::snprintf(g.hidden, sizeof g.hidden, "%s", hidden.c_str());
    g.named.store(!hidden.empty());
    g.used.store(true);
    return;
  }
}

void GuardName(int fd, const std::string& hidden) {
  if (Guarded* g = SlotOf(fd)) {
    std::snprintf(g->hidden, sizeof g->hidden, "%s", hidden.c_str());
    g->named.store(!hidden.empty());
  }
}

void Unguard(int fd) {
  if (Guarded* g = SlotOf(fd)) {
    g->named.store(false);
    g->used.store(false);
  }
}

sigset_t GuardedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kGuarded) sigaddset(&set, sig);
  return set;
}

std::thread Spawn(std::function<void()> f) {
  sigset_t block = GuardedSignals(), was;
  pthread_sigmask(SIG_BLOCK, &block, &was);
  std::thread t;
  try {
    t = std::thread(std::move(f));
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  return t;
}

bool EnterWrite() {
  guard.busy.fetch_add(1);
  if (!guard.stopping.load()) return true;
  guard.busy.fetch_sub(1);
  return false;
}

void LeaveWrite() { guard.busy.fetch_sub(1); }

}  // namespace common
