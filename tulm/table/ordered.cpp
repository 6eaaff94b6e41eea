// Ordered (write.h): the field texts made, the table into a file or a pipe,
// and what that takes besides the rows.
// Needs: as ordered.h says. Time: as ordered.h says. Memory: OrderedBytes
// (write.h). Threads: the workers and this one.
#include "tulm/table/ordered.h"

#include <algorithm>

#include "tulm/table/fields.h"
#include "tulm/table/geometry.h"
#include "tulm/table/write.h"

namespace tulm {

template <class Cell>
int Ordered(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
            std::int64_t& length, bool wide) {
  Fields(n);
  const int err = out.seek ? ToFile<Cell>(out, workers, tree, rows, length, wide)
                           : ToPipe<Cell>(out, workers, tree, rows, length, wide);
  NoFields();
  return err;
}

template int Ordered<std::uint16_t>(const Target&, int, const Tree&, const Rows<std::uint16_t>&,
                                    std::int64_t&, bool);
template int Ordered<std::uint32_t>(const Target&, int, const Tree&, const Rows<std::uint32_t>&,
                                    std::int64_t&, bool);

double OrderedFileBytes(int workers, int cell, bool remake, const LongRows& longest) {
  // Each thread's text and, when rows are made again, its two rows of
  // cells, and the block it writes: the file's pages a write fills are
  // taken before any of them can be written out and let go; the offsets.
  const double rows = remake ? 2.0 * cell * (n + 1) : 0;
  return (workers + 1) * (rows + kBlock) + TextBytes(longest, kBlock, workers + 1) +
         workers * kWriterThreadBytes + 8.0 * (n + 2);
}

double OrderedPipeBytes(int workers, int cell, bool remake, const LongRows& longest) {
  // Each slot's text and, when rows are made again, its maker's two rows of
  // cells; the offsets, and the parts waiting for the pipe.
  const double rows = remake ? 2.0 * cell * (n + 1) : 0;
  return (workers + kSpare) * rows + TextBytes(longest, kPipeBlock, workers + kSpare) +
         workers * kWriterThreadBytes + 8.0 * (n + 2) + (64 << 10);
}

double OrderedBytes(int workers, int cell, bool remake) {
  // Each thread's text (a block's fields, which take about a third of its
  // bytes on the trees that keep few rows) and, when rows are made again,
  // two rows of cells; into a pipe, the slots' likewise; the marker run
  // and the field texts.
  const double thread = (remake ? 2.0 * cell * (n + 1) : 0) + kBlock / 3 + 32 * 1024;
  const double slot = (remake ? 2.0 * cell * (n + 1) : 0) + kPipeBlock / 2;
  return (workers + 1) * thread + (workers + kSpare) * slot + 3.0 * n + FieldTextBytes(n);
}

}  // namespace tulm
