// What the reader's parts share (read.cpp, chunked.cpp, pipe.cpp), for them
// alone: the sizes they read in, the refusals' words, the tables of one read,
// and the pairs taken in file order with their table lines fetched ahead.
// Needs: tables as ReadParents hands them (emptied, the need reserved).
// Time: O(1) a pair. Memory: the tables, grown as the pairs name nodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>

#include "common/read/read.h"
#include "common/room.h"

namespace common {
namespace internal {

constexpr std::size_t kBuffer = 1 << 16;      // bytes one thread reads at once
constexpr std::size_t kMargin = 64;           // bytes a chunk reads past its end for its last token
constexpr std::size_t kLeastChunk = 1 << 16;  // chunks of a file, chosen from its size
constexpr std::size_t kMostChunk = 1 << 20;
constexpr std::size_t kParallelBytes = 1 << 20;  // less than this is read by one thread
constexpr std::size_t kLastBlock = 1 << 25;      // a pipe's blocks double up to this
constexpr int kPrefetchPairs = 16;               // pairs whose table lines are fetched ahead

std::string ReadFailure(int err);                             // "cannot read: ..."
std::string Ended(long long done, int count);                 // "file ends after 1 of 4 pairs"
std::string OutOfRange(long long i, int bad, long long top);  // "pair 2 names node -1, ..."

// The tables of one read: the parent table, the child counts when kept.
struct Targets {
  int count;
  const Bounds& bounds;
  Table& parent;
  Table* sons;
};

// The tables at their full size once every pair is in; "" or the refusal.
std::string FullSize(Targets& tab);

// The pairs in file order, one at a time: checked, the tables grown, the
// writes held while their lines are fetched.
struct Sequence {
  Targets& tab;
  long long pairs = 0;  // pairs taken
  bool checked = false;
  std::size_t size = 0;  // entries the tables have
  std::string why{};
  struct Held {
    int x, y;
  } held[kPrefetchPairs] = {};
  int first = 0, holding = 0;
};

// A sequence at the tables' first size.
inline void StartSequence(Sequence& seq) {
  seq.size = std::min(seq.tab.bounds.start, static_cast<std::size_t>(seq.tab.bounds.top) + 1);
  seq.tab.parent.resize(seq.size);
  if (seq.tab.sons != nullptr) seq.tab.sons->resize(seq.size);
}

// The oldest held pair into the tables.
inline void WriteOldest(Sequence& seq) {
  const Sequence::Held h = seq.held[seq.first];
  seq.first = (seq.first + 1) % kPrefetchPairs;
  --seq.holding;
  seq.tab.parent[static_cast<std::size_t>(h.y)] = h.x;
  if (seq.tab.sons != nullptr) ++(*seq.tab.sons)[static_cast<std::size_t>(h.x)];
}

// Every held pair into the tables.
inline void WriteHeld(Sequence& seq) {
  while (seq.holding > 0) WriteOldest(seq);
}

// Pair number seq.pairs + 1, "x y"; false with seq.why set when it is refused.
inline bool AddPair(Sequence& seq, int x, int y) {
  Targets& tab = seq.tab;
  const long long i = seq.pairs + 1, top = tab.bounds.top;
  if (x < 0 || x > top || y < 0 || y > top) {
    seq.why = OutOfRange(i, x < 0 || x > top ? x : y, top);
    return false;
  }
  const std::size_t want = static_cast<std::size_t>(tab.sons != nullptr ? std::max(x, y) : y) + 1;
  if (want > seq.size) {
    if (!seq.checked) {
      seq.checked = true;
      seq.why = NoRoom("the tables need", tab.bounds.need);
      if (!seq.why.empty()) return false;
    }
    try {
      WriteHeld(seq);
      seq.size = std::min(std::max(want, 2 * seq.size), static_cast<std::size_t>(top) + 1);
      tab.parent.resize(seq.size);
      if (tab.sons != nullptr) tab.sons->resize(seq.size);
    } catch (const std::bad_alloc&) {
      seq.why = "out of memory after " + std::to_string(i - 1) + " of " +
                std::to_string(tab.count - 1LL) + " pairs";
      return false;
    }
  }
  __builtin_prefetch(tab.parent.data() + y, 1);
  if (tab.sons != nullptr) __builtin_prefetch(tab.sons->data() + x, 1);
  if (seq.holding == kPrefetchPairs) WriteOldest(seq);
  seq.held[(seq.first + seq.holding++) % kPrefetchPairs] = {x, y};
  seq.pairs = i;
  return true;
}

// A regular file of size bytes whose first pair's token starts after offset
// at, in chunks of chunk bytes on threads threads. "" with the tables unset
// when they cannot be had at once (then one thread reads again, growing
// them), else "" with the tables whole, or the refusal.
std::string ReadChunked(Input& in, Targets& tab, long long size, long long at, int threads,
                        std::size_t chunk);

// A pipe, FIFO, terminal or device, in blocks that double up to kLastBlock.
std::string ReadPipe(Input& in, Targets& tab, Team& team);

}  // namespace internal
}  // namespace common
