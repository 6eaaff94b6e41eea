// Reading and answering for the labelling counter; main() owns the files.
#pragma once

#include <cstdio>

// Reads N, K and the N - 1 parent pairs from fin, checks every value, and only
// then sizes the parent table and fills it, so a short file that claims a huge
// N takes no memory for N. Refuses a tree whose tables do not fit in the
// memory this process can still have. Returns nullptr on success, with nothing
// past the last pair read; on a refusal returns the reason (no program or file
// name; valid until the next call).
const char* Read(std::FILE* fin);

// Chooses the root (the highest-numbered node without a parent), runs the
// passes and returns the number of labellings, modulo 30011. Needs a
// successful Read() on cleared tables. May throw std::bad_alloc.
int Solve();
