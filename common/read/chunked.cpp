// A regular file by chunks on every thread (internal.h, ReadChunked). Pass
// one counts the tokens that start in each chunk (and reads the last one's
// value, the parent of a pair cut by the chunk's end); then each chunk knows
// the number of its first token, and pass two parses and takes its pairs. A
// later pair for the same child wins through its key, the pair number with
// the parent: stored at first, and exchanged in a second parse only where
// some child is named twice. The first fault in file order is the refusal.
// Needs: a regular file; threads > 1. Time: O(file / threads + count).
// Memory: keys of 8 bytes a node, a chunk's buffer a thread. Threads: all.
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "common/read/internal.h"
#include "common/read/token.h"
#include "common/room.h"

namespace common {
namespace internal {

namespace {

enum FaultKind { kToken = 0, kRange = 1, kRoom = 2 };  // the checks of one pair, in order

struct ChunkFault {
  long long token = LLONG_MAX;  // the token it is found at; LLONG_MAX: none
  int kind = kToken;
  std::string why;
};

bool Before(const ChunkFault& a, const ChunkFault& b) {
  return a.token < b.token || (a.token == b.token && a.kind < b.kind);
}

// The bytes [from, to) of fd into buf; false with err set on a failure.
bool ReadRange(int fd, char* buf, long long from, long long to, int& err) {
  while (from < to) {
    const ssize_t got = pread(fd, buf, static_cast<std::size_t>(to - from), from);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      err = got < 0 ? errno : EIO;
      return false;
    }
    buf += got;
    from += got;
  }
  return true;
}

// Goes on feeding t from offset at of the file of size bytes.
void FeedOn(int fd, long long at, long long size, Token& t, int& err) {
  char buf[256];
  while (at < size) {
    const long long to = std::min(size, at + static_cast<long long>(sizeof buf));
    if (!ReadRange(fd, buf, at, to, err)) return;
    const char* stop = Feed(buf, buf + (to - at), t);
    if (stop < buf + (to - at) || TokenDone(t)) return;
    at = to;
  }
}

struct Chunk {
  long long from = 0, to = 0;  // its tokens start in [from, to)
  long long tokens = 0;
  int last = 0;  // the value of its last token (0 when refused)
  ChunkFault fault;
};

// What pass two does with the pairs.
struct ChunkRules {
  long long top;
  long long need;       // tokens up to the last pair
  bool write;           // into the keys and counts (else only checked)
  bool room;            // a pair past the first entries is refused for memory
  bool counts;          // the parent is an index too
  std::size_t start;    // the first entries
  std::uint64_t* keys;  // by child: the pair number << 32 | the parent; the latest wins
  int* sons;
  bool exact;  // a key is exchanged, so that the latest wins a race too (else it is stored)
};

// A pair whose lines are being fetched.
struct Pending {
  std::uint64_t key;
  int y, x;
};

// Child counts gather here, a few parents at a time, and are added when a
// parent gives way to another: threads adding to one count at once (a
// star's, a broom's hub) would each wait for its line.
constexpr int kGathered = 64;
struct Gathered {
  int parent = -1, count = 0;
};

// The keys of one chunk's pairs, kPrefetchPairs held while their lines are fetched.
struct KeyQueue {
  const ChunkRules& rules;
  Pending at[kPrefetchPairs] = {};
  int first = 0, held = 0;
  Gathered gathered[kGathered] = {};
};

void CountChild(KeyQueue& q, int x) {
  Gathered& k = q.gathered[(static_cast<std::uint32_t>(x) * 0x9e3779b9u) >> 26];  // by hash
  if (k.parent == x) {
    ++k.count;
    return;
  }
  if (k.count > 0) __atomic_fetch_add(q.rules.sons + k.parent, k.count, __ATOMIC_RELAXED);
  k.parent = x;
  k.count = 1;
}

void StoreOldest(KeyQueue& q) {
  const Pending& p = q.at[q.first];
  q.first = (q.first + 1) % kPrefetchPairs;
  --q.held;
  std::uint64_t* slot = q.rules.keys + p.y;
  if (!q.rules.exact) {  // a plain store does not wait for its line as an exchange does
    __atomic_store_n(slot, p.key, __ATOMIC_RELAXED);
    if (q.rules.sons != nullptr) CountChild(q, p.x);
    return;
  }
  const std::uint64_t was = __atomic_exchange_n(slot, p.key, __ATOMIC_RELAXED);
  if (was > p.key) {  // a later pair came first: it stays
    std::uint64_t now = p.key;
    while (now < was && !__atomic_compare_exchange_n(slot, &now, was, true, __ATOMIC_RELAXED,
                                                     __ATOMIC_RELAXED)) {
    }
  }
  if (q.rules.sons != nullptr) CountChild(q, p.x);
}

void QueueKey(KeyQueue& q, const Pending& p) {
  __builtin_prefetch(q.rules.keys + p.y, 1);
  if (q.rules.sons != nullptr) __builtin_prefetch(q.rules.sons + p.x, 1);
  if (q.held == kPrefetchPairs) StoreOldest(q);
  q.at[(q.first + q.held++) % kPrefetchPairs] = p;
}

// Every held key stored and every gathered count added.
void DrainKeys(KeyQueue& q) {
  while (q.held > 0) StoreOldest(q);
  for (const Gathered& k : q.gathered) {
    if (k.count > 0) __atomic_fetch_add(q.rules.sons + k.parent, k.count, __ATOMIC_RELAXED);
  }
}

// Pass one: the tokens that start in c, and the value of its last.
void CountTokens(int fd, long long size, Chunk& c, char* buf, int& err) {
  const long long a = c.from - 1;  // the byte before tells whether a token starts at from
  if (!ReadRange(fd, buf, a, c.to, err)) return;
  const std::size_t len = static_cast<std::size_t>(c.to - a);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(buf);
  long long tokens = 0;
  for (std::size_t i = 1; i < len; ++i) {  // in vectors: no branch
    tokens += static_cast<int>(!Blank(s[i])) & static_cast<int>(Blank(s[i - 1]));
  }
  c.tokens = tokens;
  if (tokens == 0) return;
  std::size_t last = len - 1;  // the last token's start: its last byte, then back to its first
  while (Blank(s[last])) --last;
  while (!Blank(s[last - 1])) --last;
  Token t;
  if (Feed(buf + last, buf + len, t) == buf + len && !TokenDone(t)) FeedOn(fd, c.to, size, t, err);
  c.last = TokenGood(t) ? TokenValue(t) : 0;
}

// Pass two over the chunk's tokens, the first of them token number first,
// the one before it x0, its keys into q.
void ParseTokens(int fd, long long size, Chunk& c, long long first, int x0, KeyQueue& q, char* buf,
                 int& err) {
  const ChunkRules& ap = q.rules;
  const long long a = c.from - 1;
  const long long e = std::min(size, c.to + static_cast<long long>(kMargin));
  if (!ReadRange(fd, buf, a, e, err)) return;
  const char* end = buf + (e - a);
  const char* p = buf + 1;
  if (!Blank(static_cast<unsigned char>(buf[0]))) {  // the end of the chunk before's last token
    while (!Blank(static_cast<unsigned char>(*p))) ++p;
  }
  int prev = x0;
  Token t;
  for (long long g = first; g < first + c.tokens && g <= ap.need; ++g) {
    while (Blank(static_cast<unsigned char>(*p))) ++p;
    int v = 0;
    if (!Number(p, end, v, t)) {
      if (p == end && !TokenDone(t)) {  // the chunk's last token goes on past what was read
        FeedOn(fd, e, size, t, err);
        if (err != 0) return;
      }
      if (!TokenGood(t)) {
        c.fault = ChunkFault{g, kToken, TokenRefusal(t, g)};
        return;
      }
      v = TokenValue(t);
    }
    if ((g & 1) == 0) {  // a child: tokens g - 1 and g are pair g / 2 - 1
      const long long i = g / 2 - 1;
      if (prev < 0 || prev > ap.top || v < 0 || v > ap.top) {
        c.fault =
            ChunkFault{g, kRange, OutOfRange(i, prev < 0 || prev > ap.top ? prev : v, ap.top)};
        return;
      }
      if (ap.room && static_cast<std::size_t>(ap.counts ? std::max(prev, v) : v) >= ap.start) {
        c.fault = ChunkFault{g, kRoom, ""};
        return;
      }
      if (ap.write) {
        QueueKey(q, Pending{static_cast<std::uint64_t>(i) << 32 | static_cast<std::uint32_t>(prev),
                            v, prev});
      }
    }
    prev = v;
  }
}

// Pass two over one chunk.
void ParseChunk(int fd, long long size, Chunk& c, long long first, int x0, const ChunkRules& ap,
                char* buf, int& err) {
  if (c.tokens == 0 || first > ap.need) return;
  KeyQueue q{ap};
  ParseTokens(fd, size, c, first, x0, q, buf, err);
  DrainKeys(q);
}

// One read's chunks and what the passes learn of them.
struct ChunkRead {
  int fd;
  long long size;  // the file's
  int threads;
  std::size_t chunk;  // bytes a chunk
  std::vector<Chunk> cs{};
  std::vector<long long> first{};  // the number of each chunk's first token
  std::vector<int> before{};       // the value of the token before it
  long long total = 2;             // tokens in all, the head's two with them
  std::atomic<int> failed{0};      // the errno of a failed read
};

// The chunks of the bytes from at on.
void CutChunks(ChunkRead& r, long long at) {
  const long long chunk = static_cast<long long>(r.chunk);
  const long long chunks = (r.size - at + chunk - 1) / chunk;
  r.cs.resize(static_cast<std::size_t>(chunks));
  for (long long k = 0; k < chunks; ++k) {
    r.cs[static_cast<std::size_t>(k)].from = at + k * chunk;
    r.cs[static_cast<std::size_t>(k)].to = std::min(r.size, at + (k + 1) * chunk);
  }
}

// Runs work(k, buf, err) for every chunk k on the team, each thread with a
// buffer of bytes; a thread without memory for its buffer leaves its chunks
// to the others. Whether every chunk ran (r.failed set on a failed read).
template <class Work>
bool EveryChunk(ChunkRead& r, std::size_t bytes, Work work) {
  const long long chunks = static_cast<long long>(r.cs.size());
  std::atomic<long long> done{0};
#pragma omp parallel num_threads(r.threads)
  {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[bytes]);
    int err = 0;
#pragma omp for schedule(dynamic, 1)
    for (long long k = 0; k < chunks; ++k) {
      if (buf && err == 0) {
        try {
          work(static_cast<std::size_t>(k), buf.get(), err);
          done.fetch_add(1);
        } catch (const std::bad_alloc&) {
          buf.reset();
        }
      }
    }
    if (err != 0) r.failed.store(err);
  }
  return done.load() == chunks;
}

// After pass one: the number of each chunk's first token, and the token before it.
void NumberChunks(ChunkRead& r) {
  r.first.resize(r.cs.size());
  r.before.resize(r.cs.size());
  int last = 0;
  for (std::size_t k = 0; k < r.cs.size(); ++k) {
    r.first[k] = r.total + 1;
    r.before[k] = last;
    r.total += r.cs[k].tokens;
    if (r.cs[k].tokens > 0) last = r.cs[k].last;
  }
}

// The first fault in file order, if any.
ChunkFault FirstFault(const ChunkRead& r) {
  ChunkFault f;
  for (const Chunk& c : r.cs) {
    if (Before(c.fault, f)) f = c.fault;
  }
  return f;
}

// The parent of each node from its key; the keys set.
long long ParentsFromKeys(const std::vector<std::uint64_t, Zeroed<std::uint64_t>>& keys,
                          Table& parent, int threads) {
  const long long entries = static_cast<long long>(keys.size());
  long long set = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : set)
  for (long long v = 0; v < entries; ++v) {
    const std::size_t u = static_cast<std::size_t>(v);
    parent[u] = static_cast<int>(static_cast<std::uint32_t>(keys[u]));
    set += keys[u] != 0;
  }
  return set;
}

using Keys = std::vector<std::uint64_t, Zeroed<std::uint64_t>>;

// Pass two over every chunk by rules; false when a thread lacked memory.
bool ParseAll(ChunkRead& r, const ChunkRules& rules) {
  return EveryChunk(r, r.chunk + kMargin + 1, [&](std::size_t k, char* buf, int& err) {
    ParseChunk(r.fd, r.size, r.cs[k], r.first[k], r.before[k], rules, buf, err);
  });
}

// The tables from the keys and counts of a pass two whose keys were stored:
// where fewer keys are set than pairs were taken (two pairs named one child
// at once and either may have stayed), the pairs are taken again,
// exchanging keys. "" or the refusal, and "" with the tables unset when a
// thread lacked memory.
std::string KeysIntoTables(ChunkRead& r, Targets& tab, ChunkRules rules, Keys& keys, Table& sons) {
  Table parent;
  try {
    parent.resize(static_cast<std::size_t>(tab.bounds.top) + 1);
  } catch (const std::bad_alloc&) {
    return "the tables need " + MiB(tab.bounds.need) + " of memory and cannot have it";
  }
  if (ParentsFromKeys(keys, parent, r.threads) != tab.count - 1LL) {  // some child is named twice
    std::fill(keys.begin(), keys.end(), 0);
    std::fill(sons.begin(), sons.end(), 0);
    rules.exact = true;
    const bool all = ParseAll(r, rules);
    if (r.failed.load() != 0) return ReadFailure(r.failed.load());
    if (!all) return "";
    ParentsFromKeys(keys, parent, r.threads);
  }
  tab.parent.swap(parent);
  if (tab.sons != nullptr) tab.sons->swap(sons);
  return "";
}

}  // namespace

std::string ReadChunked(Input& in, Targets& tab, long long size, long long at, int threads,
                        std::size_t chunk) {
  const Bounds& b = tab.bounds;
  const bool room = !NoRoom("the tables need", b.need).empty();
  // Every pair takes four bytes at least, less the white space before the
  // first, which may be read already: a shorter file ends early.
  const bool write = size - at >= 4LL * (tab.count - 1) - 1 && !room;
  ChunkRead r{in.fd, size, threads, chunk};
  CutChunks(r, at);
  Table sons;
  Keys keys;
  try {
    if (write) {
      keys.resize(static_cast<std::size_t>(b.top) + 1);
      if (tab.sons != nullptr) sons.resize(static_cast<std::size_t>(b.top) + 1);
    }
  } catch (const std::bad_alloc&) {
    return "";
  }
  bool all = EveryChunk(r, chunk + 1, [&](std::size_t k, char* buf, int& err) {
    CountTokens(r.fd, size, r.cs[k], buf, err);
  });
  if (r.failed.load() != 0) return ReadFailure(r.failed.load());
  if (!all) return "";  // no thread had memory for its buffer: one thread reads again
  NumberChunks(r);
  const ChunkRules rules{b.top,
                         2LL * tab.count,
                         write,
                         room,
                         tab.sons != nullptr,
                         std::min(b.start, static_cast<std::size_t>(b.top) + 1),
                         keys.data(),
                         write && tab.sons != nullptr ? sons.data() : nullptr,
                         false};
  all = ParseAll(r, rules);
  if (r.failed.load() != 0) return ReadFailure(r.failed.load());
  if (!all) return "";
  const ChunkFault f = FirstFault(r);
  if (f.token != LLONG_MAX) return f.kind == kRoom ? NoRoom("the tables need", b.need) : f.why;
  if (r.total < 2LL * tab.count) return Ended((r.total - 2) / 2, tab.count);
  if (!write) return room ? FullSize(tab) : "";
  return KeysIntoTables(r, tab, rules, keys, sons);
}

}  // namespace internal
}  // namespace common
