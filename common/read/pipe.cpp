// A pipe, FIFO, terminal or device by blocks (internal.h, ReadPipe): blocks
// that double up to kLastBlock, each cut at white space into parts that the
// team parses at once, whose pairs are then taken in file order. A token
// longer than a block is read on by itself, in flat memory.
// Needs: an input that cannot seek. Time: O(bytes / threads + count).
// Memory: the tables, and three times a block, within what the room leaves
// beside them. Threads: the team once a block reaches kParallelBytes.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <vector>

#include "common/read/internal.h"
#include "common/read/token.h"
#include "common/room.h"
#include "common/tasks.h"

namespace common {
namespace internal {

namespace {

// One read of a pipe: the pairs taken so far and the block being read.
struct PipeRead {
  Input& in;
  Sequence seq;
  long long need;             // tokens up to the last pair
  long long g = 2;            // tokens taken
  int prev = 0;               // a parent waiting for its child
  std::string why{};          // a pair's refusal
  std::vector<char> block{};  // bytes read and not yet taken
  bool eof = false;
  int threads = 1;
  std::vector<std::vector<int>> vals{1};             // each part's values
  std::vector<Token> faults{1};                      // each part's refused token
  std::vector<char> faulted = std::vector<char>(1);  // whether it has one
};

// The token number g + 1, value v: a parent waits for its child, a child
// makes a pair; false with r.why set when the pair is refused.
inline bool TakeValue(PipeRead& r, int v) {
  ++r.g;
  if ((r.g & 1) != 0) {
    r.prev = v;
    return true;
  }
  if (AddPair(r.seq, r.prev, v)) return true;
  r.why = r.seq.why;
  return false;
}

// Reads on until the block holds want bytes or the input ends; "" or the refusal.
std::string FillBlock(PipeRead& r, std::size_t want) {
  std::size_t have = r.block.size();
  r.block.resize(std::max(want, have));
  while (have < r.block.size() && !r.eof) {
    const ssize_t got = read(r.in.fd, r.block.data() + have, r.block.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadFailure(errno);
    if (got == 0) r.eof = true;
    have += static_cast<std::size_t>(got > 0 ? got : 0);
  }
  r.block.resize(have);
  return "";
}

// One token fills the block: it is fed on from the input by itself, and
// what follows it becomes the block. "" or the refusal.
std::string LongToken(PipeRead& r) {
  const std::size_t have = r.block.size();
  Token t;
  bool done =
      Feed(r.block.data(), r.block.data() + have, t) < r.block.data() + have || TokenDone(t);
  std::vector<char> rest;
  while (!done && !r.eof) {
    char more[4096];
    const ssize_t got = read(r.in.fd, more, sizeof more);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadFailure(errno);
    if (got == 0) {
      r.eof = true;
      break;
    }
    const char* stop = Feed(more, more + got, t);
    if (stop < more + got || TokenDone(t)) {
      rest.assign(stop, static_cast<const char*>(more + got));
      done = true;
    }
  }
  if (!TokenGood(t)) return TokenRefusal(t, r.g + 1);
  if (!TakeValue(r, TokenValue(t))) return r.why;
  r.block.swap(rest);
  return "";
}

// The tokens of [p, end), each ending before end: their values, up to the
// first refused one (then faulted, t telling how).
void ValuesOf(const char* p, const char* end, std::vector<int>& vals, Token& t, bool& faulted) {
  vals.clear();
  faulted = false;
  for (;;) {
    while (p < end && Blank(static_cast<unsigned char>(*p))) ++p;
    if (p == end) return;
    int v = 0;
    if (!Number(p, end, v, t)) {
      if (!TokenGood(t)) {
        faulted = true;
        return;
      }
      v = TokenValue(t);
    }
    vals.push_back(v);
  }
}

// The first cut bytes of the block, whole tokens, in parts parsed on the
// team; the number of parts.
std::size_t ParseParts(PipeRead& r, std::size_t cut, Team& team) {
  if (cut >= kParallelBytes && r.threads == 1) {
    r.threads = TeamSize(team);
    r.vals.resize(4 * static_cast<std::size_t>(r.threads));
    r.faults.resize(r.vals.size());
    r.faulted.resize(r.vals.size());
  }
  const std::size_t parts = r.threads > 1 ? r.vals.size() : 1;
  std::vector<std::size_t> edge(parts + 1, cut);
  edge[0] = 0;
  for (std::size_t k = 1; k < parts; ++k) {
    std::size_t e = std::max(edge[k - 1], cut * k / parts);
    while (e < cut && !Blank(static_cast<unsigned char>(r.block[e]))) ++e;
    edge[k] = e;
  }
  std::atomic<bool> starved{false};
  const char* data = r.block.data();
#pragma omp parallel for num_threads(r.threads) schedule(dynamic, 1) if (r.threads > 1)
  for (std::size_t k = 0; k < parts; ++k) {
    bool f = false;
    Keep(starved, [&] { ValuesOf(data + edge[k], data + edge[k + 1], r.vals[k], r.faults[k], f); });
    r.faulted[k] = f;
  }
  ThrowIfStarved(starved);
  return parts;
}

// The parts' values in file order, up to the last pair; "" or the refusal.
std::string TakeParts(PipeRead& r, std::size_t parts) {
  for (std::size_t k = 0; k < parts && r.g < r.need; ++k) {
    for (std::size_t j = 0; j < r.vals[k].size() && r.g < r.need; ++j) {
      if (!TakeValue(r, r.vals[k][j])) return r.why;
    }
    if (r.g < r.need && r.faulted[k]) return TokenRefusal(r.faults[k], r.g + 1);
  }
  return "";
}

// The blocks, each at most most bytes, up to the last pair; "" or the refusal.
std::string ReadBlocks(PipeRead& r, std::size_t most, Team& team) {
  std::size_t want = std::max(std::min(kParallelBytes, most), r.block.size());
  while (r.g < r.need) {
    std::string why = FillBlock(r, want);
    if (!why.empty()) return why;
    const std::size_t have = r.block.size();
    if (have == 0) break;
    std::size_t cut = have;  // whole tokens only: the last may go on in the next block
    if (!r.eof) {
      while (cut > 0 && !Blank(static_cast<unsigned char>(r.block[cut - 1]))) --cut;
    }
    if (cut == 0) {
      why = LongToken(r);
      if (!why.empty()) return why;
      continue;
    }
    why = TakeParts(r, ParseParts(r, cut, team));
    if (!why.empty()) return why;
    r.block.erase(r.block.begin(), r.block.begin() + static_cast<std::ptrdiff_t>(cut));
    if (r.eof && r.block.empty()) break;
    want = std::min(2 * want, most);
  }
  if (r.g < r.need) return Ended(r.seq.pairs, r.seq.tab.count);
  WriteHeld(r.seq);
  return FullSize(r.seq.tab);
}

}  // namespace

std::string ReadPipe(Input& in, Targets& tab, Team& team) {
  // A block, its values (two bytes a token at least, four bytes a value) and
  // a token carried over take three times its bytes, within what the room
  // leaves beside the tables; held while the blocks are read, so that
  // threads started meanwhile leave it.
  const double spare = Spare();
  const std::size_t most =
      spare < 0 ? kLastBlock
                : static_cast<std::size_t>(std::clamp<double>(spare / 3, kBuffer, kLastBlock));
  const double held = spare < 0 ? 0 : 3.0 * most;
  Hold(held);
  std::string why;
  try {
    PipeRead r{in, Sequence{tab}, 2LL * tab.count};
    r.eof = in.end;
    StartSequence(r.seq);
    r.block.assign(in.buf.get() + in.at, in.buf.get() + in.len);  // what the head left
    why = ReadBlocks(r, most, team);
  } catch (const std::bad_alloc&) {
    why = "out of memory for the input's blocks";
  }
  Hold(-held);
  return why;
}

}  // namespace internal
}  // namespace common
