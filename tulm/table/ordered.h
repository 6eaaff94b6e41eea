// The table in node order, into a regular file (blocks of kBlock bytes on
// kBlock boundaries, each made and written by one thread) or into a pipe
// (blocks made by the workers, written in order by this thread alone).
// Needs: Fields(n); the arguments are Ordered's (write.h).
// Time: the text of every row, the rows made again, the writes.
// Memory: OrderedBytes (write.h). Threads: the workers and this one.
#pragma once

#include <cstdint>

#include "tulm/table/write.h"

namespace tulm {

// Bytes of the file a thread makes and writes at once, on boundaries of as
// much: half a megabyte fills large pages as well as more would.
constexpr std::int64_t kBlock = 1 << 19;
constexpr std::int64_t kPipeBlock = 1 << 18;  // bytes of a block made for a pipe
constexpr int kSpare = 2;  // blocks for a pipe besides the workers': one being written

template <class Cell>
int ToFile(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide);
template <class Cell>
int ToPipe(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide);

}  // namespace tulm
