// The two writers of the table, with the same bytes: n lines of n fields
// (fields.h), then the least cut for size P (99999 when no row reaches P).
// - Ordered: threads make the rows in node order (kept, or made again) and
//   format them block by block; any output.
// - Placed: the merge runs again, each finished unit's rows formatted once
//   and written at their own offsets; O(n) memory whatever the tree, but many
//   small writes. Only an output that can be written at offsets.
// Needs: Gather's rows. Time: the text of every row and the writes.
// Memory: OrderedBytes or PlacedBytes. Threads: workers besides this one.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "common/cpu.h"
#include "tulm/table/geometry.h"
#include "tulm/table/rows.h"
#include "tulm/tree/tables.h"

namespace tulm {

struct Target {
  int fd = -1;
  off_t base = 0;                 // where the answer starts
  bool seek = false;              // may be preallocated and written at offsets
  std::int64_t preallocated = 0;  // bytes from base on already asked for
};

// Both write the table and the answer line to out and give its length in
// bytes; 0, or the errno of the first failed write (ENOMEM when memory for
// the rows ran out). workers: threads besides this one (0: this one does
// all). rows: from Gather (Placed needs only its extra and answer).
template <class Cell>
int Ordered(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
            std::int64_t& length, bool wide = common::Avx2());
template <class Cell>
int Placed(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide = common::Avx2());

// Bytes of memory each writer takes besides the tables and the rows kept,
// for cells of cell bytes; remake: some rows are made again. OrderedBytes
// is a bound for either output, OrderedFileBytes and OrderedPipeBytes each
// one's, from the longest rows (geometry.h Longest, for their blocks and
// all the makers they may have).
double OrderedBytes(int workers, int cell, bool remake);
double OrderedFileBytes(int workers, int cell, bool remake, const LongRows& longest);
double OrderedPipeBytes(int workers, int cell, bool remake, const LongRows& longest);
double PlacedBytes();

// What a thread of the writers takes besides what its work allocates: its
// stack's pages, its allocator's arena, the kernel's own.
constexpr double kWriterThreadBytes = 64 << 10;

}  // namespace tulm
