// quellar's part in --stress (common/stress/stress.h): its count for a case
// and the one-line answer compared as --check compares it. The tables are
// the program's own, so one case at a time holds them.
// Needs: j as common::Begin left it. Time: the count, O(N K) a case.
// Memory: the tables of one case at a time. Threads: any of the search's,
// one case at a time.
#pragma once

#include "common/cli.h"

namespace quellar {

// quellar --stress ...: the exit status (j as common::Begin left it).
int Stress(common::Job& j);

}  // namespace quellar
