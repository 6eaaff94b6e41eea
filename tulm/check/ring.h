// Windows of the right file made ahead by the team while one thread takes
// them in order (the ordered writer's scheme into a pipe, turned to reading):
// window w is made in slot w % slots once window w - slots is taken, so at
// most slots windows are held at once. The threads besides the taker call
// Make; the taker calls Next and Done, then Stop. With no other thread, Next
// makes each window itself. Each slot has its own condition, so that a
// window taken wakes only the thread that waits to make the slot again, and a
// waiter looks a few thousand times before it sleeps (a sleep and a wake
// cost more than a small window). Take runs the taker and the makers on a
// team.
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
class Ring {
 public:
  // count windows, made by make(w, slot) into one of slots slots.
  Ring(std::int64_t count, int slots, std::function<void(std::int64_t, Slot&)> make)
      : count_(count),
        slot_(static_cast<std::size_t>(slots)),
        ready_(slot_.size()),
        cv_(slot_.size()),
        make_(std::move(make)) {
    for (std::atomic<std::int64_t>& r : ready_) r.store(-1);
  }

  // This thread takes every window itself (no thread calls Make).
  void Alone() { alone_ = true; }

  // Makes windows as they are claimed until none is left or Stop; running
  // out of memory stops the ring (Starved).
  void Make() {
    for (;;) {
      const std::int64_t w = claim_.fetch_add(1);
      if (w >= count_) return;
      std::condition_variable& cv = cv_[Index(w)];
      auto free = [&] { return stop_.load() || freed_.load() > w - Slots(); };
      if (!Spin(free)) {
        std::unique_lock<std::mutex> lock(mu_);
        cv.wait(lock, free);
      }
      if (stop_.load()) return;
      try {
        make_(w, At(w));
      } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(mu_);
        starved_ = true;
        Halt();
        return;
      }
      std::lock_guard<std::mutex> lock(mu_);
      ready_[Index(w)].store(w);
      cv.notify_all();
    }
  }

  // Window w, the one after the last taken, once made; nullptr once the ring
  // has stopped for want of memory.
  Slot* Next(std::int64_t w) {
    Slot& s = At(w);
    if (alone_) {
      make_(w, s);
      return &s;
    }
    auto ready = [&] { return stop_.load() || ready_[Index(w)].load() == w; };
    if (!Spin(ready)) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_[Index(w)].wait(lock, ready);
    }
    return ready_[Index(w)].load() == w ? &s : nullptr;
  }

  // Window w is taken: its slot may be made again.
  void Done(std::int64_t w) {
    std::lock_guard<std::mutex> lock(mu_);
    freed_.store(w + 1);
    cv_[Index(w)].notify_all();  // the slot of window w + slots
  }

  // No more windows are wanted: the makers end.
  void Stop() {
    std::lock_guard<std::mutex> lock(mu_);
    Halt();
  }

  bool Starved() {
    std::lock_guard<std::mutex> lock(mu_);
    return starved_;
  }

 private:
  std::int64_t Slots() const { return static_cast<std::int64_t>(slot_.size()); }
  std::size_t Index(std::int64_t w) const { return static_cast<std::size_t>(w % Slots()); }
  Slot& At(std::int64_t w) { return slot_[Index(w)]; }
  // Whether done() holds within a few thousand looks.
  template <class Done>
  static bool Spin(Done done) {
    for (int i = 0; i < 4000; ++i) {
      if (done()) return true;
    }
    return false;
  }
  void Halt() {  // with mu_ held
    stop_.store(true);
    for (std::condition_variable& cv : cv_) cv.notify_all();
  }

  const std::int64_t count_;
  std::vector<Slot> slot_;
  std::vector<std::atomic<std::int64_t>> ready_;  // the window a slot holds
  std::vector<std::condition_variable> cv_;       // a slot's
  std::function<void(std::int64_t, Slot&)> make_;
  bool alone_ = false;
  std::mutex mu_;
  std::atomic<std::int64_t> freed_{0};  // windows taken, their slots free again
  std::atomic<bool> stop_{false};
  bool starved_ = false;
  std::atomic<std::int64_t> claim_{0};
};

// Runs take() (which calls the ring's Next and Done) on this thread while the
// other threads of a team of threads make the windows, then stops the ring.
// Returns take()'s answer; throws std::bad_alloc when memory ran out on either
// side.
template <class Slot, class Taker>
int Take(Ring<Slot>& ring, int threads, Taker take) {
  int err = 0;
  if (threads > 1) {
    std::atomic<bool> starved{false};
#pragma omp parallel num_threads(threads)
    {
      if (omp_get_thread_num() == 0) {
        if (omp_get_num_threads() == 1) ring.Alone();
        common::Keep(starved, [&] { err = take(); });
        ring.Stop();
      } else {
        ring.Make();
      }
    }
    common::ThrowIfStarved(starved);
  } else {
    ring.Alone();
    err = take();
  }
  if (ring.Starved()) throw std::bad_alloc();
  return err;
}

}  // namespace tulm
