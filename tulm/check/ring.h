// Windows of the right file made ahead by a team while one thread takes them
// in order (the ordered writer's scheme into a pipe, turned to reading):
// window w is made in slot w % slots once window w - slots is taken, so at
// most slots windows are held at once. RunRing runs the taker on the calling
// thread and MakeWindows on every other thread the region has; a region of
// one thread (whatever it asked for) makes each window as it is taken.
// Each slot has its own condition, so that a window taken wakes only the
// thread that waits to make the slot again, and a waiter looks a few
// thousand times before it sleeps (a sleep and a wake cost more than a
// small window).
// Needs: make(w, slot) safe on any thread for distinct slots.
// Time: that of the windows made. Memory: the slots. Threads: the makers
// and the taker, any number of makers from none up.
#pragma once

#include <omp.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "common/tasks.h"
#include "common/threads.h"

namespace tulm {

template <class Slot>
struct Ring {
  // count windows, made by make(w, slot) into one of slots slots.
  Ring(std::int64_t windows, int slots, std::function<void(std::int64_t, Slot&)> maker)
      : count(windows),
        slot(static_cast<std::size_t>(slots)),
        ready(slot.size()),
        cv(slot.size()),
        make(std::move(maker)) {
    for (std::atomic<std::int64_t>& r : ready) r.store(-1);
  }

  const std::int64_t count;
  std::vector<Slot> slot;
  std::vector<std::atomic<std::int64_t>> ready;  // the window a slot holds
  std::vector<std::condition_variable> cv;       // a slot's
  std::function<void(std::int64_t, Slot&)> make;
  bool alone = false;  // the taker makes every window itself
  std::mutex mu;
  std::atomic<std::int64_t> freed{0};  // windows taken, their slots free again
  std::atomic<bool> stop{false};
  bool starved = false;                // a maker ran out of memory (under mu)
  std::atomic<std::int64_t> claim{0};  // the next window a maker claims
};

template <class Slot>
std::int64_t SlotsOf(const Ring<Slot>& ring) {
  return static_cast<std::int64_t>(ring.slot.size());
}

template <class Slot>
std::size_t SlotIndex(const Ring<Slot>& ring, std::int64_t w) {
  return static_cast<std::size_t>(w % SlotsOf(ring));
}

// Whether done() holds within a few thousand looks.
template <class Done>
bool Spin(Done done) {
  for (int i = 0; i < 4000; ++i) {
    if (done()) return true;
  }
  return false;
}

// The ring stops: every waiter wakes. With ring.mu held.
template <class Slot>
void HaltRing(Ring<Slot>& ring) {
  ring.stop.store(true);
  for (std::condition_variable& cv : ring.cv) cv.notify_all();
}

// Makes windows as they are claimed until none is left or the ring stops;
// running out of memory stops the ring (ring.starved).
template <class Slot>
void MakeWindows(Ring<Slot>& ring) {
  for (;;) {
    const std::int64_t w = ring.claim.fetch_add(1);
    if (w >= ring.count) return;
    std::condition_variable& cv = ring.cv[SlotIndex(ring, w)];
    auto free = [&] { return ring.stop.load() || ring.freed.load() > w - SlotsOf(ring); };
    if (!Spin(free)) {
      std::unique_lock<std::mutex> lock(ring.mu);
      cv.wait(lock, free);
    }
    if (ring.stop.load()) return;
    try {
      ring.make(w, ring.slot[SlotIndex(ring, w)]);
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(ring.mu);
      ring.starved = true;
      HaltRing(ring);
      return;
    }
    std::lock_guard<std::mutex> lock(ring.mu);
    ring.ready[SlotIndex(ring, w)].store(w);
    cv.notify_all();
  }
}

// Window w, the one after the last taken, once made; nullptr once the ring
// has stopped for want of memory.
template <class Slot>
Slot* NextWindow(Ring<Slot>& ring, std::int64_t w) {
  if (ring.alone) {  // each window is taken before the next is made: one slot
    ring.make(w, ring.slot[0]);
    return &ring.slot[0];
  }
  const std::size_t i = SlotIndex(ring, w);
  Slot& s = ring.slot[i];
  auto ready = [&] { return ring.stop.load() || ring.ready[i].load() == w; };
  if (!Spin(ready)) {
    std::unique_lock<std::mutex> lock(ring.mu);
    ring.cv[i].wait(lock, ready);
  }
  return ring.ready[i].load() == w ? &s : nullptr;
}

// Window w is taken: its slot may be made again.
template <class Slot>
void WindowDone(Ring<Slot>& ring, std::int64_t w) {
  if (ring.alone) return;
  std::lock_guard<std::mutex> lock(ring.mu);
  ring.freed.store(w + 1);
  ring.cv[SlotIndex(ring, w)].notify_all();  // the slot of window w + slots
}

// No more windows are wanted: the makers end.
template <class Slot>
void StopRing(Ring<Slot>& ring) {
  std::lock_guard<std::mutex> lock(ring.mu);
  HaltRing(ring);
}

// Runs take() (which calls NextWindow and WindowDone) on this thread while
// up to makers - 1 other threads of a region of up to threads threads make
// the windows, then stops the ring. A region that has this thread alone
// takes every window as it makes it. Returns take()'s answer; throws
// std::bad_alloc when memory ran out on either side.
template <class Slot, class Taker>
int RunRing(Ring<Slot>& ring, int threads, int makers, Taker take) {
  int err = 0;
  if (threads > 1 && makers > 1) {
    std::atomic<bool> starved{false};
#pragma omp parallel num_threads(threads)
    {
      const int id = omp_get_thread_num();
      if (id == 0) {
        if (omp_get_num_threads() == 1) ring.alone = true;  // no maker runs
        common::Keep(starved, [&] { err = take(); });
        StopRing(ring);
      } else if (id < makers) {
        MakeWindows(ring);
      }
    }
    common::ThrowIfStarved(starved);
  } else {
    ring.alone = true;
    err = take();
  }
  std::lock_guard<std::mutex> lock(ring.mu);
  if (ring.starved) throw std::bad_alloc();
  return err;
}

}  // namespace tulm
