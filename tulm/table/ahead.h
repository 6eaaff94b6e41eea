// What the table's run does beside its planning and merge, on a thread of
// its own when the table is large enough to pay for one: counting the CPUs
// the run may use (a cgroup's files are read), asking for the output's room
// for the bytes the table has whatever the widths of its fields (3n^2 + n,
// when the output can be preallocated), and making the field texts
// (fields.h). Else (or without a thread to be had) each is done when waited
// for.
// Needs: the run's job, its output open; n read.
// Time: O(n) and the preallocation. Memory: the field texts.
// Threads: one helper at most, which takes no signal.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "common/cli.h"

namespace tulm {

// Bytes of a table whose work ahead runs on a thread of its own (a thread
// costs more to start and end than less work than this takes).
constexpr double kApartBytes = 1e8;

struct Ahead {
  common::Job& job;
  int asked = 0;  // --threads, or 0
  std::int64_t preallocated = 0;
  std::atomic<int> cores{0};  // once counted
  std::thread helper{};
  bool waited = false;
  ~Ahead();  // as StopAhead
};

// Starts the work ahead for the run of ahead.job with n nodes.
void StartAhead(Ahead& ahead);
// The threads the run may have: --threads, else the CPUs it may use (the
// helper's count, or counted now when it has none yet).
int AheadCores(Ahead& ahead);
// Waits for all of it (or does it); the bytes of the output from its base
// on that were asked for.
std::int64_t AwaitAhead(Ahead& ahead);
// The run ends early: waits for the thread, when there is one, and does
// nothing more.
void StopAhead(Ahead& ahead);

}  // namespace tulm
