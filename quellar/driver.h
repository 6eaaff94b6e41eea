// Reading and answering for the labelling counter; main() owns the files.
#pragma once

#include <cstdio>
#include <string>

// Reads N, K and the N - 1 parent pairs from fin into the tables, checking
// every value against what the tables hold. On a refusal returns false with
// the reason in why (no program or file name) and leaves the tables partly
// filled; on success nothing past the last pair has been read.
bool Read(std::FILE* fin, std::string& why);

// Chooses the root (the highest-numbered node without a parent), runs the
// passes and returns the sum of the root's row over the labels it can take,
// reduced modulo 30011. Needs a successful Read() on cleared tables.
int Solve();
