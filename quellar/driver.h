// Reading and answering for the labelling counter; main() owns the files.
#pragma once

#include <cstdio>

// Reads N, K and the N - 1 parent pairs from fin into the tables, checking
// every value against what the tables hold. Returns nullptr on success, with
// nothing past the last pair read; on a refusal returns the reason (no program
// or file name; valid until the next call) and leaves the tables partly filled.
const char* Read(std::FILE* fin);

// Chooses the root (the highest-numbered node without a parent), runs the
// passes and returns the sum of the root's row over the labels it can take,
// reduced modulo 30011. Needs a successful Read() on cleared tables.
int Solve();
