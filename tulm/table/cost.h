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

struct Writing {
  bool ordered = true;     // in node order (write.h's Ordered), else Placed
  int workers = 0;         // threads besides the main one
  bool team = false;       // whether Gather runs on the team (cores threads)
  double need = 0;         // bytes of memory besides the program and the reader's tables
  std::vector<char> keep;  // the units whose rows Gather keeps (rows.h)
};

// The way for cells of cell bytes, into an output that can seek or not, on
// cores threads at most, from the plan's Measure (rows.h).
Writing Decide(const Scale& scale, int cell, bool seek, int cores);
// The same from the plan, on every core the process may use.
Writing Decide(const Tree& tree, int cell, bool seek);

}  // namespace tulm
