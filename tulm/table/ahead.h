// What the table's run does beside its planning and merge: asking for the
// output's room for the bytes the table has whatever the widths of its
// fields (3n^2 + n, when the output can be reserved), which takes the file
// system a millisecond a gigabyte or two, and making the field tables
// (fields.h), on a thread of its own when the table is that large. Else
// (or without a thread to be had) both are done when waited for.
#pragma once

#include <cstdint>
#include <thread>

#include "common/cli.h"

namespace tulm {

// Bytes of a table whose room is asked for on a thread of its own.
constexpr double kApartBytes = 1e9;

struct Ahead {
  // Starts, for the run of j with n nodes.
  explicit Ahead(common::Job& j);
  ~Ahead();  // as Stop
  // Waits for all of it (or does it); the bytes of the output from its
  // base on that were asked for.
  std::int64_t Join();
  // The run ends early: waits for the thread, when there is one, and does
  // nothing more.
  void Stop();

  common::Job& job;
  std::int64_t reserved = 0;
  std::thread helper;
  bool joined = false;

  void Run(bool apart);  // apart: on the helper thread
};

}  // namespace tulm
