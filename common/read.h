// The parent list both programs read: decimal integers separated by any white
// space, a node count (at least 1), one parameter, then count - 1 pairs
// "parent child". A token is an optional sign and digits within 32 bits.
// Refusals are one wording for both programs, e.g.
//   token 3 "3.5" is not a decimal integer in 32-bit range
//   file ends after 1 of 4 pairs
//   pair 2 names node -1, outside 0..104
// Time O(file); nothing past the last pair is parsed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/room.h"

namespace common {

// A parent list being read from f.
struct Input {
  std::FILE* f = nullptr;
  long long tokens = 0;  // tokens read so far, for messages
  std::string why;       // the refusal, once there is one
  std::size_t at = 0, len = 0;
  char buf[1 << 16];
};

// The next token in v: true; false at the end of the file (why left empty)
// or for a token that is refused (why set).
bool Next(Input& in, int& v);

// A value that must be there: false with why set when the file ends before it.
bool Want(Input& in, int& v, const char* what);

// The node count, named count in messages and refused below 1, then the
// parameter, named param; false with why set.
bool Head(Input& in, int& count, const char* countName, int& param, const char* paramName);

// Helpers of Pairs: the refusal of pair i when a node lies outside 0..top,
// and the wording of a file that ends after done of count pairs.
bool PairRange(Input& in, long long i, long long top, int x, int y);
std::string PairsEnd(long long done, long long count);

// Reads count - 1 pairs whose nodes lie in 0..top and hands each to
// pair(x, y) in the order of the file. False with why set when the file ends
// early, a token is refused, a node is out of range or pair runs out of
// memory (std::bad_alloc).
template <class Pair>
bool Pairs(Input& in, int count, long long top, Pair&& pair) {
  for (long long i = 1; i < count; ++i) {
    int x = 0, y = 0;
    if (!Next(in, x) || !Next(in, y)) {
      if (in.why.empty()) in.why = PairsEnd(i - 1, count - 1LL);
      return false;
    }
    if (!PairRange(in, i, top, x, y)) return false;
    try {
      pair(x, y);
    } catch (const std::bad_alloc&) {
      in.why = "out of memory after " + std::to_string(i - 1) + " of " +
               std::to_string(count - 1LL) + " pairs";
      return false;
    }
  }
  return true;
}

// Reads the count - 1 pairs into the parent table (parent[y] = x, a later
// pair for y replacing an earlier one) and, when kSons, counts each pair at
// its parent (++sons[x]). Both start at start entries of 0 and grow with the
// largest node that indexes them, so memory follows what the file holds;
// only then are they sized to top + 1 entries. Each growth and the final
// sizing first ask whether need bytes fit (room.h), so that a pair naming a
// high node takes no memory the check would refuse. "" on success, else the
// refusal. (A template, so that each program builds only its own kind.)
template <bool kSons>
std::string ReadParents(Input& in, int count, long long top, std::size_t start, double need,
                        std::vector<int>& parent, std::vector<int>* sons) {
  parent.assign(start, 0);
  if (kSons) sons->assign(start, 0);
  std::string no;
  const bool read = Pairs(in, count, top, [&](int x, int y) {
    const std::size_t want = static_cast<std::size_t>(kSons ? std::max(x, y) : y) + 1;
    if (want > parent.size()) {
      if (no.empty()) no = NoRoom("the tables need", need);
      if (!no.empty()) throw std::bad_alloc();
      const std::size_t size = std::max(want, 2 * parent.size());
      parent.resize(size, 0);
      if (kSons) sons->resize(size, 0);
    }
    parent[y] = x;
    if (kSons) ++(*sons)[x];
  });
  if (!no.empty()) return no;
  if (!read) return in.why;
  no = NoRoom("the tables need", need);
  if (!no.empty()) return no;
  try {
    parent.resize(static_cast<std::size_t>(top) + 1, 0);
    if (kSons) sons->resize(static_cast<std::size_t>(top) + 1, 0);
  } catch (const std::bad_alloc&) {
    return "the tables need " + MiB(need) + " of memory and cannot have it";
  }
  return "";
}

}  // namespace common
