// Work on the team that runs out of memory (tasks.h): a task whose work
// throws std::bad_alloc does not leave its task; the others still run, and
// the thread that waits for them throws it again.
// Needs: OpenMP. Time and memory: a few tasks. Threads: a team of four.
#include "common/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace common {
namespace {

TEST(Tasks, ARunOutOfMemoryIsThrownByTheOneThatWaits) {
  for (int failing : {-1, 0, 5}) {
    Tasks tasks;
    std::atomic<int> ran{0};
    bool thrown = false;
#pragma omp parallel num_threads(3)
#pragma omp single
    {
      for (int k = 0; k < 8; ++k) {
        AddTask(tasks, [&ran, k, failing] {
          ran.fetch_add(1);
          if (k == failing) throw std::bad_alloc();
        });
      }
      try {
        WaitTasks(tasks);
      } catch (const std::bad_alloc&) {
        thrown = true;
      }
    }
    EXPECT_EQ(ran.load(), 8) << "failing task " << failing;
    EXPECT_EQ(thrown, failing >= 0) << "failing task " << failing;
  }
}

TEST(Tasks, KeepNotesARunOutOfMemoryOutsideATask) {
  std::atomic<bool> starved{false};
  Keep(starved, [] {});
  EXPECT_NO_THROW(ThrowIfStarved(starved));
  Keep(starved, [] { throw std::bad_alloc(); });
  EXPECT_THROW(ThrowIfStarved(starved), std::bad_alloc);
}

}  // namespace
}  // namespace common
