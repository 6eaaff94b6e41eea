// Reading the cut tabulator's input; main() owns the files.
#pragma once

#include <cstdio>
#include <string>

namespace tulm {

// Reads n, P and the n - 1 parent pairs from fin (the grammar and refusals of
// common/read.h) into t and sons, which grow with the largest node number
// met and are sized to n + kSlack entries only once every pair is in.
// Refuses n < 1, P outside 1..n, a node outside 0..n + 999, node 1 on a cycle
// of parent links, and tables that do not fit in memory. Returns "" on
// success, else the reason. Nothing past the last pair is read.
std::string Read(std::FILE* fin);

}  // namespace tulm
