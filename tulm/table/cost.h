// How the table is written, chosen from the plan alone: in node order by
// threads, with rows kept within the memory a run aims at and the rest made
// again, as long as the threads keep up with the writing; else rows placed
// as they finish. More threads make rows faster but leave fewer kept; the
// estimated fastest way wins.
// Needs: the plan's Measure (rows.h). Time: O(n) a try, O(log threads)
// tries. Memory: the units' marks.
#pragma once

#include <vector>

#include "tulm/table/rows.h"
#include "tulm/tree/tables.h"

namespace tulm {

// Threads that make and write the table's text at once, at most (the check
// makes its blocks on as many).
constexpr int kMostWriters = 16;

struct Writing {
  bool ordered = true;     // in node order (write.h's Ordered), else Placed
  int workers = 0;         // threads besides the main one
  bool team = false;       // whether Gather runs on the team (cores threads)
  double need = 0;         // bytes of memory the run takes from its first check on
  double held = 0;         // of those, what the writer and the kept rows do not (the merge's too)
  std::vector<char> keep;  // the units whose rows Gather keeps (rows.h)
};

// The way for cells of cell bytes, into an output that can seek or not, on
// cores threads at most, from the plan's Measure (rows.h), within spare
// bytes (what common::Spare() says once the table's first check, of
// (kTableBytes + kChooseBytes) (n + kSlack) bytes, has passed; -1 for no
// bound): the fastest way that fits, fewer threads and rows kept when the
// room is short, or the way that needs least when none fits. pipe: the bytes
// the output's pipe holds (sink.h PipeBytes), which count as the run's.
Writing Decide(const Scale& scale, int cell, bool seek, int cores, double spare, double pipe);
// The same from the plan, on every core the process may use.
Writing Decide(const Tree& tree, int cell, bool seek);

}  // namespace tulm
