// Reading and answering for the labelling counter; main() owns the files.
#pragma once

#include <cstdio>
#include <string>

namespace quellar {

// Reads N, K and the N - 1 parent pairs from fin (the grammar and refusals of
// common/read.h), refuses N below 1 and node numbers outside 0..max(N, 104),
// and sizes the parent table only once every pair is in and the memory for
// the tables is known to be there, so a short file that claims a huge N takes
// no memory for N. Returns "" on success, else the reason.
std::string Read(std::FILE* fin);

// Chooses the root (the highest-numbered node without a parent), runs the
// passes and returns the number of labellings, modulo 30011. Needs a
// successful Read() on cleared tables; tick as for Rec. May throw
// std::bad_alloc.
int Solve(void (*tick)(double done, double total) = nullptr);

}  // namespace quellar
