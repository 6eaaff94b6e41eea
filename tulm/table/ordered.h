// The table in node order, into a regular file (blocks of kBlock bytes on
// kBlock boundaries, each made and written by one thread) or into a pipe
// (windows made by the workers, written in order by this thread alone).
// Both need Fields(n); the arguments are Ordered's (write.h).
#pragma once

#include <cstdint>

#include "tulm/table/write.h"

namespace tulm {

// Bytes of the file a thread makes and writes at once, on boundaries of as
// much: half a megabyte fills large pages as well as more would.
constexpr std::int64_t kBlock = 1 << 19;
constexpr std::int64_t kWindow = 1 << 18;  // bytes of a window into a pipe
constexpr int kSpare = 2;                  // windows besides the workers': one being written

template <class Cell>
int ToFile(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide);
template <class Cell>
int ToPipe(const Target& out, int workers, const Tree& tree, const Rows<Cell>& rows,
           std::int64_t& length, bool wide);

}  // namespace tulm
