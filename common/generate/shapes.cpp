// Each shape's parent of a node in a closed form (shapes.h), taken by
// batches through a table of one function a shape; the uniform shape's
// parent table, counted and walked on the team.
// Needs: 1 <= n < 2^32. Time: O(1) a parent; O(n / threads) to make the
// uniform table. Memory: 4 bytes a node for the uniform shape and buckets
// a thread (ShapeBytes); none for the others. Threads: the uniform shape's
// passes on the team.
#include "common/generate/shapes.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include "common/generate/random.h"
#include "common/tasks.h"

namespace common {

const char* const kShapeNames[] = {"random", "uniform", "path",   "star",    "caterpillar",
                                   "broom",  "binary",  "spider", "lobster", "comb",
                                   "deep",   "branchy", "comet",  "zigzag",  "brush"};
const int kShapeCount = static_cast<int>(sizeof kShapeNames / sizeof kShapeNames[0]);

namespace {

enum ShapeKind {
  kRandom,
  kUniform,
  kPath,
  kStar,
  kCaterpillar,
  kBroom,
  kBinary,
  kSpider,
  kLobster,
  kComb,
  kDeep,
  kBranchy,
  kComet,
  kZigzag,
  kBrush
};

// The brush: blocks of a spine node and 1..kBristles leaves in turn, so a
// period of kBristles blocks holds kBristles (kBristles + 3) / 2 nodes.
constexpr std::uint64_t kBristles = 48;
constexpr std::uint64_t kBrushPeriod = kBristles * (kBristles + 3) / 2;

// Where block j of a period starts in it.
std::uint64_t BrushStart(std::uint64_t j) { return j * (j + 3) / 2; }

// The uniform shape: the child counts of the nodes in preorder are those of
// n - 1 balls thrown into n boxes (independent Poisson counts given their
// sum), turned to the one rotation that is a preorder (the cycle lemma),
// then read with a stack of the nodes that still wait for children. Labelled
// at random afterwards, that is a uniformly random labelled tree. On the
// team: the balls are counted by regions of boxes, each under a lock of its
// own, from buckets each thread fills; the walk and the stack run on
// stretches of the nodes, the stack's part that a stretch inherits from
// those before it found between two passes.

// Balls a bucket; regions of boxes at most (each of at least kLeastRegion
// boxes, 1 MiB of counts, which the cache holds while a bucket is counted).
constexpr int kBucket = 256;
constexpr std::uint64_t kMostRegions = 1024;
constexpr int kLeastRegionBits = 18;

// The counts of the balls, c[box].
void CountBalls(std::vector<std::uint32_t>& c, std::uint64_t n, std::uint64_t key, int threads) {
  const std::int64_t balls = static_cast<std::int64_t>(n) - 1;
  int bits = kLeastRegionBits;
  while (((n - 1) >> bits) + 1 > kMostRegions) ++bits;
  const std::size_t regions = static_cast<std::size_t>(((n - 1) >> bits) + 1);
  std::vector<std::mutex> locks(regions);
  std::atomic<bool> starved{false};
#pragma omp parallel num_threads(threads)
  {
    std::vector<std::uint32_t> bucket;
    std::vector<int> fill;
    Keep(starved, [&] {
      bucket.resize(regions * kBucket);
      fill.assign(regions, 0);
    });
    auto flush = [&](std::size_t r) {
      std::lock_guard<std::mutex> hold(locks[r]);
      const std::uint32_t* b = &bucket[r * kBucket];
      for (int k = 0; k < fill[r]; ++k) ++c[b[k]];
      fill[r] = 0;
    };
#pragma omp for schedule(static)
    for (std::int64_t j = 0; j < balls; ++j) {
      if (fill.empty()) continue;
      const std::uint64_t at = Below(key, static_cast<std::uint64_t>(j), n);
      const std::size_t r = static_cast<std::size_t>(at >> bits);
      bucket[r * kBucket + static_cast<std::size_t>(fill[r]++)] = static_cast<std::uint32_t>(at);
      if (fill[r] == kBucket) flush(r);
    }
    for (std::size_t r = 0; r < fill.size(); ++r) {
      if (fill[r] > 0) flush(r);
    }
  }
  ThrowIfStarved(starved);
}

// A node that waits for children, and how many it still waits for.
struct Waiting {
  std::uint32_t node, left;
};

// What one stretch of the nodes in preorder needs and leaves.
struct Stretch {
  std::uint64_t first = 0, end = 0;      // its nodes, in preorder
  std::int64_t sum = 0, least = 0;       // of its walk over boxes: the total, the least value
  std::uint64_t leastAt = 0;             // where that is first reached (box + 1)
  std::uint64_t fromBefore = 0;          // its nodes whose parent comes before it
  std::vector<Waiting> left;             // its waiting nodes at its end, the last on top
  std::vector<std::uint32_t> inherited;  // the parents of its first fromBefore nodes, in turn
};

// The stack pass over a stretch: each node's parent is the waiting node on
// top (or, when none is, the next of `inherited`); it waits in turn when it
// has children. Pushes and pops by counting, so that no branch depends on
// the counts. With write, each count is replaced by the parent's index + 1
// (0 for the root); else the stretch's fromBefore and left are found.
void StackPass(Stretch& p, std::uint32_t* c, std::uint64_t n, std::uint64_t turn, bool write) {
  std::vector<Waiting>& st = p.left;
  std::size_t top = st.size();  // entries in use
  st.resize(std::max<std::size_t>(64, 2 * top + 2));
  std::uint64_t b = (p.first + turn) % n, next = 0;
  for (std::uint64_t i = p.first; i < p.end; ++i) {
    const std::uint32_t children = c[b];
    std::uint32_t parent = 0;
    if (i > 0) {
      if (top == 0) {
        parent = write ? p.inherited[next] : 0;
        ++next;
      } else {
        Waiting& w = st[top - 1];
        parent = w.node;
        top -= --w.left == 0;
      }
      if (write) c[b] = parent + 1;
    } else if (write) {
      c[b] = 0;
    }
    if (top + 1 >= st.size()) st.resize(2 * st.size());
    st[top] = Waiting{static_cast<std::uint32_t>(i), children};
    top += children > 0;
    if (++b == n) b = 0;
  }
  st.resize(top);
  if (!write) p.fromBefore = next;
}

// n zero entries, read at random: large pages spare most of the address
// translations. Only the table's whole pages are asked, and the ask may be
// refused.
std::vector<std::uint32_t> ZeroedForRandomReads(std::uint64_t n) {
  std::vector<std::uint32_t> c;
  c.reserve(n);
#ifdef MADV_HUGEPAGE
  const std::uintptr_t page = 2 << 20;
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(c.data()) + page - 1) / page * page;
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(c.data() + n)) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
  c.resize(n, 0);
  return c;
}

// The nodes 0..n - 1 cut into stretches: one for one thread, else four a
// thread.
std::vector<Stretch> StretchesOf(std::uint64_t n, int threads) {
  const std::uint64_t count = threads == 1 ? 1 : 4 * static_cast<std::uint64_t>(threads);
  std::vector<Stretch> part(static_cast<std::size_t>(count));
  for (std::uint64_t k = 0; k < count; ++k) {
    part[k].first = n * k / count;
    part[k].end = n * (k + 1) / count;
  }
  return part;
}

// The turn of the cycle lemma: the walk of (count - 1) over the boxes
// first reaches its least value after box `turn` (mod n). Each stretch's
// walk on the team, then the stretches in turn.
std::uint64_t TurnOf(const std::vector<std::uint32_t>& c, std::vector<Stretch>& part,
                     std::uint64_t n, int threads) {
  const std::int64_t parts = static_cast<std::int64_t>(part.size());
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t k = 0; k < parts; ++k) {
    Stretch& p = part[static_cast<std::size_t>(k)];
    std::int64_t walk = 0, least = std::numeric_limits<std::int64_t>::max();
    for (std::uint64_t b = p.first; b < p.end; ++b) {
      walk += static_cast<std::int64_t>(c[b]) - 1;
      if (walk < least) {
        least = walk;
        p.leastAt = b + 1;
      }
    }
    p.sum = walk;
    p.least = least;
  }
  std::int64_t before = 0, least = std::numeric_limits<std::int64_t>::max();
  std::uint64_t turn = 0;
  for (const Stretch& p : part) {
    if (p.first < p.end && before + p.least < least) {
      least = before + p.least;
      turn = p.leastAt;
    }
    before += p.sum;
  }
  return turn % n;
}

// StackPass over every stretch on the team.
void StackPasses(std::vector<Stretch>& part, std::uint32_t* c, std::uint64_t n, std::uint64_t turn,
                 bool write, int threads) {
  const std::int64_t parts = static_cast<std::int64_t>(part.size());
  std::atomic<bool> starved{false};
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::int64_t k = 0; k < parts; ++k) {
    Keep(starved, [&] { StackPass(part[static_cast<std::size_t>(k)], c, n, turn, write); });
  }
  ThrowIfStarved(starved);
}

// Between the two stack passes, the stretches in turn: each one's first
// fromBefore parents are taken off the waiting nodes that the stretches
// before it leave, and its own waiting nodes go on top.
void HandOnWaiting(std::vector<Stretch>& part) {
  std::vector<Waiting> waiting;
  for (Stretch& p : part) {
    p.inherited.resize(p.fromBefore);
    for (std::uint64_t k = 0; k < p.fromBefore; ++k) {
      Waiting& top = waiting.back();
      p.inherited[k] = top.node;
      if (--top.left == 0) waiting.pop_back();
    }
    waiting.insert(waiting.end(), p.left.begin(), p.left.end());
    p.left.clear();
  }
}

// The uniform shape's table: the balls counted, the turn found, and from
// there on the stretches are of nodes in preorder (node i's count at box
// (i + turn) mod n, where its parent goes in its place).
std::vector<std::uint32_t> UniformParents(std::uint64_t n, std::uint64_t key, int threads,
                                          std::uint64_t& turn) {
  std::vector<std::uint32_t> c = ZeroedForRandomReads(n);
  CountBalls(c, n, key, threads);
  std::vector<Stretch> part = StretchesOf(n, threads);
  turn = TurnOf(c, part, n, threads);
  StackPasses(part, c.data(), n, turn, false, threads);
  HandOnWaiting(part);
  StackPasses(part, c.data(), n, turn, true, threads);
  return c;
}

// c ? a : b, as a product: a branch on shuffled nodes would go either way.
inline std::uint64_t Pick(bool c, std::uint64_t a, std::uint64_t b) {
  return b + static_cast<std::uint64_t>(c) * (a - b);
}

// The parent of node g (2 <= g <= n) in shape K.
template <int K>
inline std::uint64_t Parent(const Shape& s, std::uint64_t g) {
  switch (K) {
    case kRandom:
      return 1 + Below(s.key[0], g, g - 1);
    case kUniform: {
      const std::uint64_t at = g - 1 + s.turn;
      return s.parent[at >= s.n ? at - s.n : at];
    }
    case kPath:
      return g - 1;
    case kStar:
      return 1;
    case kCaterpillar:  // even nodes under the even node before, odd ones under g - 1
      return Pick(g == 2, 1, g - 2 + g % 2);
    case kBroom:
      return Pick(g <= s.n / 2, g - 1, s.span);
    case kBinary:
      return g / 2;
    case kSpider: {
      const std::uint64_t x = g - 2;
      return Pick(x - Quotient(s.bySpan, x) * s.span == 0, 1, g - 1);
    }
    case kLobster:
      return Pick((g - 1) % 3 == 0, g - 3, g - 1);
    case kComb: {
      const std::uint64_t b = Quotient(s.bySpan, g - 1), o = g - 1 - b * s.span;
      const std::uint64_t spine = 1 + b * s.span;
      return Pick(o == 0, spine - s.span, Pick(o == 1, spine, g - 1));
    }
    case kDeep:
      return g - 1 - Below(s.key[0], g, std::min<std::uint64_t>(3, g - 1));
    case kBranchy:
      return Below(s.key[0], g, 4) == 0 ? 1 + Below(s.key[1], g, g - 1) : g - 1;
    case kComet:
      return Pick(g <= s.span + 2, 1, g - 1);
    case kZigzag: {
      // Block d (three nodes from 2 + 3d) holds the children of spine node
      // d and the path below its light child: the heavy child first when d
      // is even, last when odd.
      const std::uint64_t d = (g - 2) / 3, o = (g - 2) % 3;
      const std::uint64_t spine = Pick(d == 0, 1, 3 * d - 1 + 2 * ((d - 1) % 2));
      return Pick(o == 2 - d % 2, g - 1, spine);
    }
    case kBrush: {
      const std::uint64_t per = (g - 1) / kBrushPeriod, rem = (g - 1) % kBrushPeriod;
      std::uint64_t j = static_cast<std::uint64_t>((std::sqrt(9.0 + 8.0 * rem) - 3) / 2);
      while (j > 0 && BrushStart(j) > rem) --j;
      while (j + 1 < kBristles && BrushStart(j + 1) <= rem) ++j;
      const std::uint64_t first = 1 + per * kBrushPeriod;
      if (rem != BrushStart(j)) return first + BrushStart(j);  // a leaf of block j
      return j > 0 ? first + BrushStart(j - 1) : first - kBrushPeriod + BrushStart(kBristles - 1);
    }
    default:
      return 1;
  }
}

template <int K>
void ParentsOfKind(const Shape& s, const std::uint32_t* g, std::uint32_t* parent, int count) {
  for (int i = 0; i < count; ++i) parent[i] = static_cast<std::uint32_t>(Parent<K>(s, g[i]));
}

using ParentsOfOne = void (*)(const Shape&, const std::uint32_t*, std::uint32_t*, int);

// By kind, in kShapeNames's order.
const ParentsOfOne kParentsOf[] = {
    ParentsOfKind<kRandom>, ParentsOfKind<kUniform>,     ParentsOfKind<kPath>,
    ParentsOfKind<kStar>,   ParentsOfKind<kCaterpillar>, ParentsOfKind<kBroom>,
    ParentsOfKind<kBinary>, ParentsOfKind<kSpider>,      ParentsOfKind<kLobster>,
    ParentsOfKind<kComb>,   ParentsOfKind<kDeep>,        ParentsOfKind<kBranchy>,
    ParentsOfKind<kComet>,  ParentsOfKind<kZigzag>,      ParentsOfKind<kBrush>};
static_assert(sizeof kParentsOf / sizeof kParentsOf[0] == kBrush + 1, "a batch a shape");

}  // namespace

int ShapeIndex(const std::string& name) {
  for (int k = 0; k < kShapeCount; ++k) {
    if (name == kShapeNames[k]) return k;
  }
  return -1;
}

double ShapeBytes(int kind, std::uint64_t n, int threads) {
  return kind == kUniform ? 4.0 * n + 4.0 * kBucket * kMostRegions * threads : 0.0;
}

Shape MakeShape(int kind, std::uint64_t n, std::uint64_t seed, int threads) {
  Shape s;
  s.kind = kind;
  s.n = n;
  s.key[0] = StreamKey(seed, 16 + 2 * static_cast<std::uint64_t>(kind));
  s.key[1] = StreamKey(seed, 17 + 2 * static_cast<std::uint64_t>(kind));
  switch (kind) {
    case kBroom:
      s.span = std::max<std::uint64_t>(1, n / 2);
      break;
    case kSpider: {
      const std::uint64_t legs = std::max<std::uint64_t>(1, Isqrt(n - 1));
      s.span = std::max<std::uint64_t>(1, (n - 1 + legs - 1) / legs);
      break;
    }
    case kComb:
      s.span = std::max<std::uint64_t>(1, Isqrt(n));
      break;
    case kComet:
      s.span = (n - 1) / 2;
      break;
    case kUniform:
      s.parent = UniformParents(n, s.key[0], n < (1 << 16) ? 1 : threads, s.turn);
      break;
    default:
      break;
  }
  s.bySpan = MakeDivisor(std::max<std::uint64_t>(1, s.span));
  return s;
}

std::uint64_t ParentOf(const Shape& s, std::uint64_t g) {
  const std::uint32_t one = static_cast<std::uint32_t>(g);
  std::uint32_t parent = 0;
  ParentsOf(s, &one, &parent, 1);
  return parent;
}

void PrefetchParents(const Shape& s, const std::uint32_t* g, int count) {
  if (s.kind != kUniform) return;
  const std::uint32_t* table = s.parent.data();
  for (int i = 0; i < count; ++i) {
    const std::uint64_t at = g[i] - 1 + s.turn;
    __builtin_prefetch(table + (at >= s.n ? at - s.n : at));
  }
}

void ParentsOf(const Shape& s, const std::uint32_t* g, std::uint32_t* parent, int count) {
  kParentsOf[s.kind](s, g, parent, count);
}

}  // namespace common
