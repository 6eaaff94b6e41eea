// Work on the team that may run out of memory: no exception may leave an
// OpenMP region or task, so such work runs in Keep, which notes a
// std::bad_alloc, and the thread that waits for the work throws it again.
// Tasks are made with AddTask and waited for with WaitTasks.
// Needs: a parallel region around AddTask (tasks run on its team).
// Time and memory: those of the work. Threads: Keep on any thread of the
// team; WaitTasks on the thread that made the tasks.
#pragma once

#include <atomic>
#include <new>

namespace common {

// Runs work; a std::bad_alloc it throws sets starved instead of leaving.
template <class Work>
void Keep(std::atomic<bool>& starved, Work&& work) {
  try {
    work();
  } catch (const std::bad_alloc&) {
    starved.store(true);
  }
}

inline void ThrowIfStarved(const std::atomic<bool>& starved) {
  if (starved.load()) throw std::bad_alloc();
}

// The tasks one pass makes.
struct Tasks {
  std::atomic<bool> starved{false};  // a task ran out of memory
  // Counts the tasks that ended. The OpenMP runtime hands a finished task's
  // memory to the next task made, through its own atomics; a thread reads
  // this before it makes each task, so that the hand-over is ordered where
  // the thread sanitizer sees it too.
  std::atomic<unsigned> ended{0};
};

// A task that runs body (a copy of it) under Keep.
template <class Body>
void AddTask(Tasks& tasks, const Body& body) {
  tasks.ended.load(std::memory_order_acquire);
#pragma omp task firstprivate(body) shared(tasks)
  {
    Keep(tasks.starved, body);
    tasks.ended.fetch_add(1, std::memory_order_acq_rel);
  }
}

// Waits for the tasks this one made; throws std::bad_alloc when one ran out
// of memory.
inline void WaitTasks(Tasks& tasks) {
#pragma omp taskwait
  ThrowIfStarved(tasks.starved);
}

}  // namespace common
