// The parent list both programs read, on every core: decimal integers between
// white space, a node count (at least 1), one parameter, then count - 1 pairs
// "parent child". A token is an optional sign and digits within 32 bits; it
// is refused at its first byte that cannot belong to one, a digit run at its
// first digit past 32 bits. Pairs apply in file order (a later pair for the
// same child replaces its parent) and the first fault in file order is the
// refusal, whatever the threads; nothing past the last pair is parsed.
// Refusals, one wording for both programs:
//   token 3 "3.5" is not a decimal integer in 32-bit range
//   file ends before N
//   file ends after 1 of 4 pairs
//   pair 2 names node -1, outside 0..104
//   the tables need 45.8 MiB of memory and 27.2 MiB is available
//   out of memory after 5000000 of 9999999 pairs
//   cannot read: Input/output error
// Needs: an input open for reading.
// Time: O(file / threads + count). Memory: the tables, and while reading
// O(threads * chunk), or one block of a pipe. Threads: the team's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/table.h"
#include "common/threads.h"

namespace common {

// A parent list being read from descriptor fd: a regular file from its
// offset, or a pipe, FIFO, terminal or device to its end.
struct Input {
  explicit Input(int fd);
  int fd;
  long long offset = 0;  // of buf[0] in the file
  std::unique_ptr<char[]> buf;
  std::size_t at = 0, len = 0;  // what of buf is read, and unread from at
  bool end = false;             // nothing more to read
  int err = 0;                  // the errno of a failed read
  std::string why;              // the refusal, once there is one
};

// The node count, named countName in messages and refused below 1, then the
// parameter; false with in.why set.
bool Head(Input& in, int& count, const char* countName, int& param, const char* paramName);

// What the pairs may name and how the tables grow: node numbers 0..top are
// accepted; the tables take start entries first and grow with the largest
// node that indexes them (the child, and the parent too when child counts
// are kept), so memory follows what the file holds; each growth past start
// and the final sizing to top + 1 entries first ask whether need bytes fit
// (room.h).
struct Bounds {
  long long top;
  std::size_t start;
  double need;
};

// The count - 1 pairs into the parent table (parent[y] = x) and, when sons is
// given, each counted at its parent (++sons[x]); both end with top + 1
// entries. A regular file of a megabyte or more, and a pipe's blocks of as
// much, are cut at white space into chunks parsed by the team at once
// (chunk: their bytes, 0 to choose them from the input; a test may force
// the threads onto a small file with a small chunk). "" or the refusal.
std::string ReadParents(Input& in, int count, const Bounds& bounds, Table& parent, Table* sons,
                        Team& team, std::size_t chunk = 0);

}  // namespace common
