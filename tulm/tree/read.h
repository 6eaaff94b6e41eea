// The cut tabulator's reader: n, P and the n - 1 parent pairs (the grammar
// and refusals of common/read/read.h) into t and sons, sized to n + kSlack
// entries only once every pair is in. Refuses P outside 1..n, a node outside
// 0..n + 999, node 1 on a cycle of parent links, and tables that do not fit
// in memory.
// Needs: nothing read yet. Time: O(file / threads + n). Memory: the tables.
// Threads: the team it is given, for the common reader.
#pragma once

#include <string>

#include "common/threads.h"
#include "tulm/tree/tables.h"

namespace tulm {

// Reads descriptor fd into n, P, t and sons, with the team's threads for a
// large file; the tables are refused when bytesEach a node (for n + kSlack
// nodes) does not fit. "" on success, else the refusal.
std::string Read(int fd, common::Team& team, double bytesEach = kTableBytes);

}  // namespace tulm
