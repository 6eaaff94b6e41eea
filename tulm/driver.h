// Reading and reporting for the cut tabulator; main() owns the files.
#pragma once

#include <cstdio>
#include <string>

// Reads n, P and the n - 1 parent pairs from fin, checks them all, and only
// then sizes t and sons to n + 1000 entries and fills them. Refuses (false,
// reason in why) a token that is not a 32-bit decimal integer, a file that
// ends early, n < 1, P outside 1..n, a node outside 0..n + 999 and node 1 on a
// cycle of parent links. Nothing past the last pair is read.
bool Read(std::FILE* fin, std::string& why);

// Writes the n x n table and the least cut for size P to fout. Needs DF<Cell>(1)
// done. Returns false when a write fails (errno tells why).
template <class Cell>
bool Report(std::FILE* fout);
