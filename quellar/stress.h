// quellar's part in --stress (common/stress/stress.h): its count for a case
// and the one-line answer compared as --check compares it. The tables are
// the program's own, so one case at a time holds them. Time: the count, O(N K).
#pragma once

namespace quellar {

// quellar --stress ...: the exit status.
int Stress(int argc, char** argv, char** env);

}  // namespace quellar
