// The two ways the table reaches its output, with the same bytes:
// - In node order (Ordered): the merge runs once and keeps what rows.h
//   chooses; then threads make the rows window by window in node order
//   (kept, or made again from the nearest kept row) and format them, while
//   this thread writes the windows out front to back. Any output.
// - Placed (Placed): the merge runs again once the rows' lengths are known,
//   each finished row is formatted and written at its own offset; O(n)
//   memory whatever the tree, but many small writes. Only an output that can
//   be written at offsets.
// The table is n lines of n fields (fields.h), then the least cut for size P
// (99999 when no row reaches P).
// Backed by tests/tulm_test.cpp (both ways byte for byte against the plain
// merge's table) and tests/tulm_e2e_test.cpp.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace tulm {

struct Target {
  int fd = -1;
  off_t base = 0;     // where the answer starts
  bool seek = false;  // may be reserved and written at offsets
};

// Both write the table and the answer line to out and give its length in
// bytes; 0, or the errno of the first failed write (ENOMEM when memory for
// the rows ran out). workers: threads besides this one (0: this thread does
// all). Ordered needs Gather() done; Placed needs Plan() and out.seek.
template <class Cell>
int Ordered(const Target& out, int workers, std::int64_t& length);
template <class Cell>
int Placed(const Target& out, int workers, std::int64_t& length);

// Bytes of memory each way takes besides the tables and the rows kept, for
// cells of cell bytes; remake: some rows are made again.
double OrderedBytes(int workers, int cell, bool remake);
double PlacedBytes();

}  // namespace tulm
