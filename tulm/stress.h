// tulm's part in --stress (common/stress/stress.h): its answer for a case,
// the table compared as --check compares it, and the case drawn as --dot
// draws, with a least-cut piece for the first cell that differs (the witness:
// SIZE nodes topped by NODE). The tables are the program's own, so one case
// at a time holds them.
// Needs: j as common::Begin left it. Time: the table of the case, O(n^2).
// Memory: the tables and the table's text of one case at a time.
// Threads: any of the search's, one case at a time.
#pragma once

#include "common/cli.h"

namespace tulm {

// tulm --stress ...: the exit status (j as common::Begin left it).
int Stress(common::Job& j);

}  // namespace tulm
