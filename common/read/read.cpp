#include "common/read/read.h"

#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "common/room.h"

namespace common {

namespace {

constexpr std::size_t kShown = 20;            // characters of a refused token that are shown
constexpr long long kMost = 2147483647LL;     // the largest value; the least is -kMost - 1
constexpr std::size_t kBuffer = 1 << 16;      // bytes one thread reads at once
constexpr std::size_t kMargin = 64;           // bytes a chunk reads past its end for its last token
constexpr std::size_t kLeastChunk = 1 << 16;  // chunks of a file, chosen from its size
constexpr std::size_t kMostChunk = 1 << 20;
constexpr std::size_t kParallelBytes = 1 << 20;  // less than this is read by one thread
constexpr std::size_t kLastBlock = 1 << 25;      // a pipe's blocks double up to this
constexpr int kAhead = 16;                       // pairs whose table lines are fetched ahead

inline bool Space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string ReadFailure(int err) { return std::string("cannot read: ") + std::strerror(err); }

std::string Ended(long long done, int count) {
  return "file ends after " + std::to_string(done) + " of " + std::to_string(count - 1LL) +
         " pairs";
}

std::string OutOfRange(long long i, int bad, long long top) {
  return "pair " + std::to_string(i) + " names node " + std::to_string(bad) + ", outside 0.." +
         std::to_string(top);
}

// A token read byte by byte, across reads if need be.
struct Token {
  std::size_t len = 0;  // bytes taken
  bool neg = false, digits = false, bad = false;
  long long mag = 0;
  std::string shown;  // the first kShown + 1 bytes, printable

  // Takes the next byte; false once no more need be read: the token is
  // refused and enough of it is seen to show it.
  bool Take(unsigned char c) {
    if (shown.size() <= kShown) shown += std::isgraph(c) ? static_cast<char>(c) : '?';
    ++len;
    if (bad) return len <= kShown;
    if (len == 1 && (c == '+' || c == '-')) {
      neg = c == '-';
    } else if (c >= '0' && c <= '9') {
      digits = true;
      mag = mag * 10 + (c - '0');
      bad = mag > kMost + (neg ? 1 : 0);
    } else {
      bad = true;
    }
    return !bad || len <= kShown;
  }
  bool Done() const { return bad && len > kShown; }
  bool Good() const { return !bad && digits; }
  int Value() const { return static_cast<int>(neg ? -mag : mag); }
  std::string Refusal(long long index) const {
    return "token " + std::to_string(index) + " \"" + shown.substr(0, kShown) +
           (shown.size() > kShown ? "..." : "") + "\" is not a decimal integer in 32-bit range";
  }
};

// The common case at full speed: up to ten digits at p followed by white
// space before end, within 32 bits; the bytes taken (the space too), or 0.
// Up to seven digits are read at once, as the eight bytes from p.
inline std::size_t Quick(const char* p, const char* end, int& v) {
  if (end - p < 11) return 0;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    // A byte is a digit when it and it plus 6 both lie in 0x30..0x3f; a
    // carry out of a byte comes only from one that is no digit, and only
    // the bytes before the first of those count.
    const std::uint64_t high = 0xf0f0f0f0f0f0f0f0ULL, zeros = 0x3030303030303030ULL;
    const std::uint64_t odd = ((w & high) ^ zeros) | (((w + 0x0606060606060606ULL) & high) ^ zeros);
    const int digits = odd == 0 ? 8 : __builtin_ctzll(odd) / 8;
    if (digits >= 1 && digits <= 7 && Space(static_cast<unsigned char>(p[digits]))) {
      // The digits at the top, leading zeros below, then pairs, fours, eights.
      std::uint64_t x = (w - zeros) << (8 * (8 - digits));
      x = ((x & 0x0f0f0f0f0f0f0f0fULL) * 2561) >> 8;
      x = ((x & 0x00ff00ff00ff00ffULL) * 6553601) >> 16;
      x = ((x & 0x0000ffff0000ffffULL) * 42949672960001ULL) >> 32;
      v = static_cast<int>(x);
      return static_cast<std::size_t>(digits) + 1;
    }
  }
  unsigned long long x = 0;
  std::size_t k = 0;
  while (k < 10 && static_cast<unsigned>(p[k] - '0') < 10) {
    x = x * 10 + static_cast<unsigned>(p[k++] - '0');
  }
  if (k == 0 || !Space(static_cast<unsigned char>(p[k])) ||
      x > static_cast<unsigned long long>(kMost)) {
    return 0;
  }
  v = static_cast<int>(x);
  return k + 1;
}

// Feeds t the bytes of a token from p on, up to end; where it stopped: at
// white space, at end, or where t needs no more.
inline const char* Feed(const char* p, const char* end, Token& t) {
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (Space(c)) return p;
    ++p;
    if (!t.Take(c)) return p;
  }
  return p;
}

// The token at p, where no white space is, up to end: true with v its value
// when Quick takes it, p then past it and its white space; else false with
// t fed from p on, p where Feed stopped.
inline bool Number(const char*& p, const char* end, int& v, Token& t) {
  if (std::size_t q = Quick(p, end, v)) {
    p += q;
    return true;
  }
  t = Token();
  p = Feed(p, end, t);
  return false;
}

// Refills in.buf once it is all taken; false at the end of the input.
bool Fill(Input& in) {
  if (in.at < in.len) return true;
  if (in.end) return false;
  in.offset += static_cast<long long>(in.len);
  in.at = in.len = 0;
  for (;;) {
    const ssize_t got = read(in.fd, in.buf.get(), kBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) in.err = errno;
    if (got <= 0) {
      in.end = true;
      return false;
    }
    in.len = static_cast<std::size_t>(got);
    return true;
  }
}

// The next token: 1 with v set, 0 at the end of the input, -1 when the token
// is refused (t tells how) or a read failed (in.err).
int Next(Input& in, int& v, Token& t) {
  for (;;) {
    while (in.at < in.len && Space(static_cast<unsigned char>(in.buf[in.at]))) ++in.at;
    if (in.at < in.len) break;
    if (!Fill(in)) return in.err != 0 ? -1 : 0;
  }
  if (std::size_t k = Quick(in.buf.get() + in.at, in.buf.get() + in.len, v)) {
    in.at += k;
    return 1;
  }
  t = Token();
  do {
    const char* p = in.buf.get() + in.at;
    const char* stop = Feed(p, in.buf.get() + in.len, t);
    in.at += static_cast<std::size_t>(stop - p);
    if (t.Done() || in.at < in.len) break;
  } while (Fill(in));
  if (in.err != 0 || !t.Good()) return -1;
  v = t.Value();
  return 1;
}

std::string Refused(const Input& in, const Token& t, long long index) {
  return in.err != 0 ? ReadFailure(in.err) : t.Refusal(index);
}

// The tables of one read: the parent table, the child counts when kept.
struct Tables {
  int count;
  const Bounds& bounds;
  Table& parent;
  Table* sons;
};

// The pairs in file order, one at a time: checked, the tables grown, the
// writes held while their lines are fetched.
struct Sequence {
  Tables& tab;
  long long pairs = 0;  // pairs taken
  bool checked = false;
  std::size_t size = 0;  // entries the tables have
  std::string why;
  struct Held {
    int x, y;
  } ring[kAhead];
  int first = 0, held = 0;

  explicit Sequence(Tables& tables) : tab(tables) {
    size = std::min(tab.bounds.start, static_cast<std::size_t>(tab.bounds.top) + 1);
    tab.parent.resize(size);
    if (tab.sons != nullptr) tab.sons->resize(size);
  }

  void Write() {
    const Held h = ring[first];
    first = (first + 1) % kAhead;
    --held;
    tab.parent[static_cast<std::size_t>(h.y)] = h.x;
    if (tab.sons != nullptr) ++(*tab.sons)[static_cast<std::size_t>(h.x)];
  }
  void Flush() {
    while (held > 0) Write();
  }

  // Pair number pairs + 1; false with why set when it is refused.
  bool Take(int x, int y) {
    const long long i = pairs + 1, top = tab.bounds.top;
    if (x < 0 || x > top || y < 0 || y > top) {
      why = OutOfRange(i, x < 0 || x > top ? x : y, top);
      return false;
    }
    const std::size_t want = static_cast<std::size_t>(tab.sons != nullptr ? std::max(x, y) : y) + 1;
    if (want > size) {
      if (!checked) {
        checked = true;
        why = NoRoom("the tables need", tab.bounds.need);
        if (!why.empty()) return false;
      }
      try {
        Flush();
        size = std::min(std::max(want, 2 * size), static_cast<std::size_t>(top) + 1);
        tab.parent.resize(size);
        if (tab.sons != nullptr) tab.sons->resize(size);
      } catch (const std::bad_alloc&) {
        why = "out of memory after " + std::to_string(i - 1) + " of " +
              std::to_string(tab.count - 1LL) + " pairs";
        return false;
      }
    }
    __builtin_prefetch(tab.parent.data() + y, 1);
    if (tab.sons != nullptr) __builtin_prefetch(tab.sons->data() + x, 1);
    if (held == kAhead) Write();
    ring[(first + held++) % kAhead] = {x, y};
    pairs = i;
    return true;
  }
};

// The tables at their full size once every pair is in.
std::string Finish(Tables& tab) {
  const std::string no = NoRoom("the tables need", tab.bounds.need);
  if (!no.empty()) return no;
  try {
    tab.parent.resize(static_cast<std::size_t>(tab.bounds.top) + 1);
    if (tab.sons != nullptr) tab.sons->resize(static_cast<std::size_t>(tab.bounds.top) + 1);
  } catch (const std::bad_alloc&) {
    return "the tables need " + MiB(tab.bounds.need) + " of memory and cannot have it";
  }
  return "";
}

// One thread, any input: the pairs straight from the buffer.
std::string Serial(Input& in, Tables& tab) {
  Sequence seq(tab);
  Token t;
  for (long long i = 1; i < tab.count; ++i) {
    int xy[2];
    for (int k = 0; k < 2; ++k) {
      const int got = Next(in, xy[k], t);
      if (got < 0) return Refused(in, t, 2 * i + k + 1);
      if (got == 0) return Ended(seq.pairs, tab.count);
    }
    if (!seq.Take(xy[0], xy[1])) return seq.why;
  }
  seq.Flush();
  return Finish(tab);
}

// ---- a regular file, by chunks on every thread ---------------------------
//
// Pass one counts the tokens that start in each chunk (and reads the last
// one's value, the parent of a pair cut by the chunk's end); then each chunk
// knows the number of its first token, and pass two parses and takes its
// pairs. A later pair for the same child wins through its key, the pair
// number with the parent. The first fault in file order is the refusal.

enum Check { kToken = 0, kRange = 1, kRoom = 2 };  // the checks of one pair, in order

struct Fault {
  long long token = LLONG_MAX;  // the token it is found at; LLONG_MAX: none
  int check = kToken;
  std::string why;
  bool Before(const Fault& o) const {
    return token < o.token || (token == o.token && check < o.check);
  }
};

// The bytes [from, to) of fd into buf; false with err set on a failure.
bool ReadAt(int fd, char* buf, long long from, long long to, int& err) {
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
void Continue(int fd, long long at, long long size, Token& t, int& err) {
  char buf[256];
  while (at < size) {
    const long long to = std::min(size, at + static_cast<long long>(sizeof buf));
    if (!ReadAt(fd, buf, at, to, err)) return;
    const char* stop = Feed(buf, buf + (to - at), t);
    if (stop < buf + (to - at) || t.Done()) return;
    at = to;
  }
}

struct Chunk {
  long long from = 0, to = 0;  // its tokens start in [from, to)
  long long tokens = 0;
  int last = 0;  // the value of its last token (0 when refused)
  Fault fault;
};

// What pass two does with the pairs.
struct Apply {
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

struct Ring {
  explicit Ring(const Apply& apply) : ap(apply) {}
  const Apply& ap;
  Pending at[kAhead];
  int first = 0, held = 0;
  // Child counts gather here, a few parents at a time, and are added when a
  // parent gives way to another: threads adding to one count at once (a
  // star's, a broom's hub) would each wait for its line.
  static constexpr int kKept = 64;
  struct Kept {
    int parent = -1, count = 0;
  } kept[kKept];

  void Count(int x) {
    Kept& k = kept[(static_cast<std::uint32_t>(x) * 0x9e3779b9u) >> 26];  // 64 places by hash
    if (k.parent == x) {
      ++k.count;
      return;
    }
    if (k.count > 0) __atomic_fetch_add(ap.sons + k.parent, k.count, __ATOMIC_RELAXED);
    k.parent = x;
    k.count = 1;
  }

  void Store() {
    const Pending& p = at[first];
    first = (first + 1) % kAhead;
    --held;
    std::uint64_t* slot = ap.keys + p.y;
    if (!ap.exact) {  // a plain store does not wait for its line as an exchange does
      __atomic_store_n(slot, p.key, __ATOMIC_RELAXED);
      if (ap.sons != nullptr) Count(p.x);
      return;
    }
    const std::uint64_t was = __atomic_exchange_n(slot, p.key, __ATOMIC_RELAXED);
    if (was > p.key) {  // a later pair came first: it stays
      std::uint64_t now = p.key;
      while (now < was && !__atomic_compare_exchange_n(slot, &now, was, true, __ATOMIC_RELAXED,
                                                       __ATOMIC_RELAXED)) {
      }
    }
    if (ap.sons != nullptr) Count(p.x);
  }
  void Hold(const Pending& p) {
    __builtin_prefetch(ap.keys + p.y, 1);
    if (ap.sons != nullptr) __builtin_prefetch(ap.sons + p.x, 1);
    if (held == kAhead) Store();
    at[(first + held++) % kAhead] = p;
  }
  ~Ring() {
    while (held > 0) Store();
    for (const Kept& k : kept) {
      if (k.count > 0) __atomic_fetch_add(ap.sons + k.parent, k.count, __ATOMIC_RELAXED);
    }
  }
};

// Pass one.
void Count(int fd, long long size, Chunk& c, char* buf, int& err) {
  const long long a = c.from - 1;  // the byte before tells whether a token starts at from
  if (!ReadAt(fd, buf, a, c.to, err)) return;
  const std::size_t len = static_cast<std::size_t>(c.to - a);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(buf);
  long long tokens = 0;
  for (std::size_t i = 1; i < len; ++i) {  // in vectors: no branch
    tokens += static_cast<int>(!Space(s[i])) & static_cast<int>(Space(s[i - 1]));
  }
  c.tokens = tokens;
  if (tokens == 0) return;
  std::size_t last = len - 1;  // the last token's start: its last byte, then back to its first
  while (Space(s[last])) --last;
  while (!Space(s[last - 1])) --last;
  Token t;
  if (Feed(buf + last, buf + len, t) == buf + len && !t.Done()) Continue(fd, c.to, size, t, err);
  c.last = t.Good() ? t.Value() : 0;
}

// Pass two: the chunk's tokens, the first of them token number first, the
// one before it x0.
void Parse(int fd, long long size, Chunk& c, long long first, int x0, const Apply& ap, char* buf,
           int& err) {
  if (c.tokens == 0 || first > ap.need) return;
  const long long a = c.from - 1;
  const long long e = std::min(size, c.to + static_cast<long long>(kMargin));
  if (!ReadAt(fd, buf, a, e, err)) return;
  const char* end = buf + (e - a);
  const char* p = buf + 1;
  if (!Space(static_cast<unsigned char>(buf[0]))) {  // the end of the chunk before's last token
    while (!Space(static_cast<unsigned char>(*p))) ++p;
  }
  Ring ring(ap);
  int prev = x0;
  Token t;
  for (long long g = first; g < first + c.tokens && g <= ap.need; ++g) {
    while (Space(static_cast<unsigned char>(*p))) ++p;
    int v = 0;
    if (!Number(p, end, v, t)) {
      if (p == end && !t.Done()) {  // the chunk's last token goes on past what was read
        Continue(fd, e, size, t, err);
        if (err != 0) return;
      }
      if (!t.Good()) {
        c.fault = Fault{g, kToken, t.Refusal(g)};
        return;
      }
      v = t.Value();
    }
    if ((g & 1) == 0) {  // a child: tokens g - 1 and g are pair g / 2 - 1
      const long long i = g / 2 - 1;
      if (prev < 0 || prev > ap.top || v < 0 || v > ap.top) {
        c.fault = Fault{g, kRange, OutOfRange(i, prev < 0 || prev > ap.top ? prev : v, ap.top)};
        return;
      }
      if (ap.room && static_cast<std::size_t>(ap.counts ? std::max(prev, v) : v) >= ap.start) {
        c.fault = Fault{g, kRoom, ""};
        return;
      }
      if (ap.write) {
        ring.Hold(Pending{static_cast<std::uint64_t>(i) << 32 | static_cast<std::uint32_t>(prev), v,
                          prev});
      }
    }
    prev = v;
  }
}

// The pairs of a regular file of size bytes whose first pair's token starts
// after offset at, in chunks of chunk bytes. "" with the tables unset when
// they cannot be had at once (then one thread reads again, growing them).
std::string Chunked(Input& in, Tables& tab, long long size, long long at, int threads,
                    std::size_t chunk) {
  const Bounds& b = tab.bounds;
  const long long bytes = size - at;
  const long long need = 2LL * tab.count;  // tokens up to the last pair
  const bool room = !NoRoom("the tables need", b.need).empty();
  // Every pair takes four bytes at least, less the white space before the
  // first, which may be read already: a shorter file ends early.
  const bool whole = bytes >= 4LL * (tab.count - 1) - 1;
  const bool write = whole && !room;
  const long long chunks =
      (bytes + static_cast<long long>(chunk) - 1) / static_cast<long long>(chunk);
  std::vector<Chunk> cs(static_cast<std::size_t>(chunks));
  for (long long k = 0; k < chunks; ++k) {
    cs[static_cast<std::size_t>(k)].from = at + k * static_cast<long long>(chunk);
    cs[static_cast<std::size_t>(k)].to =
        std::min(size, at + (k + 1) * static_cast<long long>(chunk));
  }
  Table sons;
  std::vector<std::uint64_t, Zeroed<std::uint64_t>> keys;
  try {
    if (write) {
      keys.resize(static_cast<std::size_t>(b.top) + 1);
      if (tab.sons != nullptr) sons.resize(static_cast<std::size_t>(b.top) + 1);
    }
  } catch (const std::bad_alloc&) {
    return "";
  }
  // A thread without memory for its buffer leaves its chunks to the others;
  // none at all, and one thread reads again.
  std::atomic<int> failed{0};
  std::atomic<long long> counted{0};
#pragma omp parallel num_threads(threads)
  {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[chunk + 1]);
    int err = 0;
#pragma omp for schedule(dynamic, 1)
    for (long long k = 0; k < chunks; ++k) {
      if (buf && err == 0) {
        try {
          Count(in.fd, size, cs[static_cast<std::size_t>(k)], buf.get(), err);
          counted.fetch_add(1);
        } catch (const std::bad_alloc&) {
          buf.reset();
        }
      }
    }
    if (err != 0) failed.store(err);
  }
  if (failed.load() != 0) return ReadFailure(failed.load());
  if (counted.load() < chunks) return "";
  // The number of each chunk's first token, and the token before it.
  std::vector<long long> first(cs.size());
  std::vector<int> before(cs.size());
  long long total = 2;
  int last = 0;
  for (std::size_t k = 0; k < cs.size(); ++k) {
    first[k] = total + 1;
    before[k] = last;
    total += cs[k].tokens;
    if (cs[k].tokens > 0) last = cs[k].last;
  }
  // Pass two, keys stored or exchanged; false when a thread lacked memory.
  auto parse = [&](bool exact) {
    const Apply ap{b.top,
                   need,
                   write,
                   room,
                   tab.sons != nullptr,
                   std::min(b.start, static_cast<std::size_t>(b.top) + 1),
                   keys.data(),
                   write && tab.sons != nullptr ? sons.data() : nullptr,
                   exact};
    std::atomic<long long> parsed{0};
#pragma omp parallel num_threads(threads)
    {
      std::unique_ptr<char[]> buf(new (std::nothrow) char[chunk + kMargin + 1]);
      int err = 0;
#pragma omp for schedule(dynamic, 1)
      for (long long k = 0; k < chunks; ++k) {
        const std::size_t c = static_cast<std::size_t>(k);
        if (buf && err == 0) {
          try {
            Parse(in.fd, size, cs[c], first[c], before[c], ap, buf.get(), err);
            parsed.fetch_add(1);
          } catch (const std::bad_alloc&) {
            buf.reset();
          }
        }
      }
      if (err != 0) failed.store(err);
    }
    return parsed.load() == chunks;
  };
  // Keys are stored, not exchanged: where two pairs name one child at once
  // either may stay. Then fewer keys are set than pairs were taken, and the
  // pairs are taken again, exchanging keys.
  bool parsedAll = parse(false);
  if (failed.load() != 0) return ReadFailure(failed.load());
  if (!parsedAll) return "";
  Fault f;
  for (const Chunk& c : cs) {
    if (c.fault.Before(f)) f = c.fault;
  }
  if (f.token != LLONG_MAX) return f.check == kRoom ? NoRoom("the tables need", b.need) : f.why;
  if (total < need) return Ended((total - 2) / 2, tab.count);
  if (!write) return room ? Finish(tab) : "";
  Table parent;
  try {
    parent.resize(static_cast<std::size_t>(b.top) + 1);
  } catch (const std::bad_alloc&) {
    return "the tables need " + MiB(b.need) + " of memory and cannot have it";
  }
  const long long entries = b.top + 1;
  long long set = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : set)
  for (long long v = 0; v < entries; ++v) {
    const std::size_t u = static_cast<std::size_t>(v);
    parent[u] = static_cast<int>(static_cast<std::uint32_t>(keys[u]));
    set += keys[u] != 0;
  }
  if (set != tab.count - 1LL) {  // some child is named twice
    std::fill(keys.begin(), keys.end(), 0);
    std::fill(sons.begin(), sons.end(), 0);
    parsedAll = parse(true);
    if (failed.load() != 0) return ReadFailure(failed.load());
    if (!parsedAll) return "";
#pragma omp parallel for num_threads(threads) schedule(static)
    for (long long v = 0; v < entries; ++v) {
      const std::size_t u = static_cast<std::size_t>(v);
      parent[u] = static_cast<int>(static_cast<std::uint32_t>(keys[u]));
    }
  }
  tab.parent.swap(parent);
  if (tab.sons != nullptr) tab.sons->swap(sons);
  return "";
}

// ---- a pipe, by blocks on every thread -----------------------------------

// The tokens of [p, end), each ending before end: their values, up to the
// first refused one (then faulted, t telling how).
void Tokens(const char* p, const char* end, std::vector<int>& vals, Token& t, bool& faulted) {
  vals.clear();
  faulted = false;
  for (;;) {
    while (p < end && Space(static_cast<unsigned char>(*p))) ++p;
    if (p == end) return;
    int v = 0;
    if (!Number(p, end, v, t)) {
      if (!t.Good()) {
        faulted = true;
        return;
      }
      v = t.Value();
    }
    vals.push_back(v);
  }
}

// A pipe, FIFO, terminal or device, read in blocks that double up to
// kLastBlock: each cut at white space into pieces the team parses at once,
// whose pairs are then taken in order. A token longer than a block is read
// on by itself, in flat memory.
std::string Blocks(Input& in, Tables& tab, Team& team) try {
  Sequence seq(tab);
  const long long need = 2LL * tab.count;
  long long g = 2;  // tokens taken
  int prev = 0;     // a parent waiting for its child
  std::vector<char> block(in.buf.get() + in.at, in.buf.get() + in.len);  // what the head left
  // A block, its values (two bytes a token at least, four bytes a value) and
  // a token carried over take three times its bytes, within what the room
  // leaves beside the tables.
  const double spare = Spare();
  const std::size_t most =
      spare < 0 ? kLastBlock
                : static_cast<std::size_t>(std::clamp<double>(spare / 3, kBuffer, kLastBlock));
  // Held while the blocks are read: threads started meanwhile leave it.
  struct Hold {
    double bytes;
    ~Hold() { Take(-bytes); }
  } hold{spare < 0 ? 0 : 3.0 * most};
  Take(hold.bytes);
  std::size_t want = std::max(std::min(kParallelBytes, most), block.size());
  bool eof = in.end;
  int threads = 1;
  std::vector<std::vector<int>> vals(1);
  std::vector<Token> faults(1);
  std::vector<char> faulted(1);
  std::string why;
  auto take = [&](int v) {
    ++g;
    if ((g & 1) != 0) {
      prev = v;
      return true;
    }
    if (seq.Take(prev, v)) return true;
    why = seq.why;
    return false;
  };
  while (g < need) {
    std::size_t have = block.size();
    block.resize(std::max(want, have));
    while (have < block.size() && !eof) {
      const ssize_t got = read(in.fd, block.data() + have, block.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return ReadFailure(errno);
      if (got == 0) eof = true;
      have += static_cast<std::size_t>(got > 0 ? got : 0);
    }
    block.resize(have);
    if (have == 0) break;
    std::size_t cut = have;  // whole tokens only: the last may go on in the next block
    if (!eof) {
      while (cut > 0 && !Space(static_cast<unsigned char>(block[cut - 1]))) --cut;
    }
    if (cut == 0) {  // one token fills the block
      Token t;
      bool done = Feed(block.data(), block.data() + have, t) < block.data() + have || t.Done();
      std::vector<char> rest;
      while (!done && !eof) {
        char more[4096];
        const ssize_t got = read(in.fd, more, sizeof more);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadFailure(errno);
        if (got == 0) {
          eof = true;
          break;
        }
        const char* stop = Feed(more, more + got, t);
        if (stop < more + got || t.Done()) {
          rest.assign(stop, static_cast<const char*>(more + got));
          done = true;
        }
      }
      if (!t.Good()) return t.Refusal(g + 1);
      if (!take(t.Value())) return why;
      block.swap(rest);
      continue;
    }
    if (cut >= kParallelBytes && threads == 1) {
      threads = TeamSize(team);
      vals.resize(4 * static_cast<std::size_t>(threads));
      faults.resize(vals.size());
      faulted.resize(vals.size());
    }
    const std::size_t pieces = threads > 1 ? vals.size() : 1;
    std::vector<std::size_t> edge(pieces + 1, cut);
    edge[0] = 0;
    for (std::size_t k = 1; k < pieces; ++k) {
      std::size_t e = std::max(edge[k - 1], cut * k / pieces);
      while (e < cut && !Space(static_cast<unsigned char>(block[e]))) ++e;
      edge[k] = e;
    }
    std::atomic<bool> starved{false};
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) if (threads > 1)
    for (std::size_t k = 0; k < pieces; ++k) {
      bool f = false;
      try {
        Tokens(block.data() + edge[k], block.data() + edge[k + 1], vals[k], faults[k], f);
      } catch (const std::bad_alloc&) {
        starved.store(true);
      }
      faulted[k] = f;
    }
    if (starved.load()) throw std::bad_alloc();
    for (std::size_t k = 0; k < pieces && g < need; ++k) {
      for (std::size_t j = 0; j < vals[k].size() && g < need; ++j) {
        if (!take(vals[k][j])) return why;
      }
      if (g < need && faulted[k]) return faults[k].Refusal(g + 1);
    }
    block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
    if (eof && block.empty()) break;
    want = std::min(2 * want, most);
  }
  if (g < need) return Ended(seq.pairs, tab.count);
  seq.Flush();
  return Finish(tab);
} catch (const std::bad_alloc&) {
  return "out of memory for the input's blocks";
}

}  // namespace

Input::Input(int descriptor) : fd(descriptor), buf(new char[kBuffer]) {
  const off_t here = lseek(fd, 0, SEEK_CUR);  // a pipe has no offset
  offset = here > 0 ? here : 0;
}

bool Head(Input& in, int& count, const char* countName, int& param, const char* paramName) {
  Token t;
  int got = Next(in, count, t);
  if (got <= 0) {
    in.why = got < 0 ? Refused(in, t, 1) : std::string("file ends before ") + countName;
    return false;
  }
  if (count < 1) {
    in.why = std::string(countName) + " = " + std::to_string(count) + " is below 1";
    return false;
  }
  got = Next(in, param, t);
  if (got <= 0) {
    in.why = got < 0 ? Refused(in, t, 2) : std::string("file ends before ") + paramName;
    return false;
  }
  return true;
}

std::string ReadParents(Input& in, int count, const Bounds& bounds, Table& parent, Table* sons,
                        Team& team, std::size_t chunk) {
  Table().swap(parent);
  if (sons != nullptr) Table().swap(*sons);
  // Not checked yet (a fault before the pair that needs the room is the
  // refusal), but the threads and buffers leave the tables their room.
  Reserve(bounds.need);
  Tables tab{count, bounds, parent, sons};
  if (count <= 1) return Serial(in, tab);
  struct stat st {};
  const bool regular = fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode);
  const long long at = in.offset + static_cast<long long>(in.at);  // the pairs start after this
  if (!regular) return Blocks(in, tab, team);
  if (st.st_size - at >= static_cast<long long>(chunk > 0 ? 1 : kParallelBytes)) {
    const int threads = TeamSize(team);
    // Each thread's buffer, within what the room leaves beside the tables.
    const double spare = Spare();
    const double most = spare < 0 ? kMostChunk : spare / threads - kMargin - 1;
    if (chunk == 0) {
      chunk = static_cast<std::size_t>(
          std::clamp<double>(std::min<double>((st.st_size - at) / (8.0 * threads) + 1, most),
                             kLeastChunk, kMostChunk));
    }
    if (threads > 1 && most >= kLeastChunk) {
      const std::string why = Chunked(in, tab, st.st_size, at, threads, chunk);
      if (!why.empty() || parent.size() == static_cast<std::size_t>(bounds.top) + 1) return why;
      // The tables could not be had at once: one thread reads again, growing them.
      if (lseek(in.fd, at, SEEK_SET) != at) return ReadFailure(errno);
      in.offset = at;
      in.at = in.len = 0;
      in.end = false;
    }
  }
  return Serial(in, tab);
}

}  // namespace common
