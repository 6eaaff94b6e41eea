// What the table's run does beside its planning and merge, on a thread of
// its own when the table is large enough to pay for one: counting the CPUs
// the run may use (a cgroup's files take a few tenths of a millisecond),
// asking for the output's room for the bytes the table has whatever the
// widths of its fields (3n^2 + n, when the output can be reserved; the file
// system takes a millisecond a gigabyte or two), and making the field
// tables (fields.h). Else (or without a thread to be had) each is done when
// waited for. O(n) time and memory (the field tables).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "common/cli.h"

namespace tulm {

// Bytes of a table whose work ahead runs on a thread of its own: a thread
// costs some 0.1 ms to start and end, the work some 0.5 ms at 10^8 bytes.
constexpr double kApartBytes = 1e8;

struct Ahead {
  // Starts, for the run of j with n nodes.
  explicit Ahead(common::Job& j);
  ~Ahead();  // as Stop
  // The threads the run may have: --threads, else the CPUs it may use
  // (waited for).
  int Cores();
  // Waits for all of it (or does it); the bytes of the output from its
  // base on that were asked for.
  std::int64_t Join();
  // The run ends early: waits for the thread, when there is one, and does
  // nothing more.
  void Stop();

  common::Job& job;
  int asked = 0;  // --threads, or 0
  std::int64_t reserved = 0;
  std::atomic<int> cores{0};  // once counted
  std::thread helper;
  bool joined = false;

  void Run(bool apart);  // apart: on the helper thread
};

}  // namespace tulm
