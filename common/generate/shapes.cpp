#include "common/generate/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/generate/random.h"

namespace common {

const char* const kShapeNames[] = {"random", "uniform", "path",   "star",    "caterpillar",
                                   "broom",  "binary",  "spider", "lobster", "comb",
                                   "deep",   "branchy", "comet",  "zigzag",  "brush"};
const int kShapeCount = static_cast<int>(sizeof kShapeNames / sizeof kShapeNames[0]);

namespace {

enum Kind {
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

std::uint64_t Isqrt(std::uint64_t v) {
  std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

// The uniform shape: the child counts of the nodes in preorder are those of
// n - 1 balls thrown into n boxes (independent Poisson counts given their
// sum), turned to the one rotation that is a preorder (the cycle lemma),
// then read with a stack of the nodes that still wait for children. Labelled
// at random afterwards, that is a uniformly random labelled tree.
std::vector<std::uint32_t> UniformParents(std::uint64_t n, std::uint64_t key, int threads) {
  std::vector<std::uint32_t> c(n, 0);
  const std::int64_t balls = static_cast<std::int64_t>(n) - 1;
  std::uint32_t* box = c.data();
#pragma omp parallel for num_threads(threads) schedule(static)
  for (std::int64_t j = 0; j < balls; ++j) {
    const std::uint64_t at = Below(key, static_cast<std::uint64_t>(j), n);
#pragma omp atomic
    ++box[at];
  }
  // The walk of (count - 1) first reaches its least value after box `at`.
  std::int64_t walk = 0, least = std::numeric_limits<std::int64_t>::max();
  std::uint64_t at = 0;
  for (std::uint64_t k = 1; k <= n; ++k) {
    walk += static_cast<std::int64_t>(c[k - 1]) - 1;
    if (walk < least) {
      least = walk;
      at = k;
    }
  }
  std::rotate(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(at % n), c.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> waiting;  // node (0-based), children left
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint32_t children = c[i];
    if (i == 0) {
      c[0] = 0;
    } else {
      auto& top = waiting.back();
      c[i] = top.first + 1;
      if (--top.second == 0) waiting.pop_back();
    }
    if (children > 0) waiting.emplace_back(static_cast<std::uint32_t>(i), children);
  }
  return c;
}

}  // namespace

int ShapeIndex(const std::string& name) {
  for (int k = 0; k < kShapeCount; ++k) {
    if (name == kShapeNames[k]) return k;
  }
  return -1;
}

double ShapeBytes(int kind, std::uint64_t n) { return kind == kUniform ? 4.0 * n : 0.0; }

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
      s.parent = UniformParents(n, s.key[0], n < (1 << 16) ? 1 : threads);
      break;
    default:
      break;
  }
  return s;
}

std::uint64_t ParentOf(const Shape& s, std::uint64_t g) {
  switch (s.kind) {
    case kRandom:
      return 1 + Below(s.key[0], g, g - 1);
    case kUniform:
      return s.parent[g - 1];
    case kPath:
      return g - 1;
    case kStar:
      return 1;
    case kCaterpillar:
      return g % 2 == 0 ? (g > 2 ? g - 2 : 1) : g - 1;
    case kBroom:
      return g <= s.n / 2 ? g - 1 : s.span;
    case kBinary:
      return g / 2;
    case kSpider:
      return (g - 2) % s.span == 0 ? 1 : g - 1;
    case kLobster:
      return (g - 1) % 3 == 0 ? g - 3 : g - 1;
    case kComb: {
      const std::uint64_t b = (g - 1) / s.span, o = (g - 1) % s.span;
      return o == 0 ? 1 + (b - 1) * s.span : o == 1 ? 1 + b * s.span : g - 1;
    }
    case kDeep:
      return g - 1 - Below(s.key[0], g, std::min<std::uint64_t>(3, g - 1));
    case kBranchy:
      return Below(s.key[0], g, 4) == 0 ? 1 + Below(s.key[1], g, g - 1) : g - 1;
    case kComet:
      return g <= s.span + 2 ? 1 : g - 1;
    case kZigzag: {
      // Block d (three nodes from 2 + 3d) holds the children of spine node
      // d and the path below its light child: the heavy child first when d
      // is even, last when odd.
      const std::uint64_t d = (g - 2) / 3, o = (g - 2) % 3;
      const std::uint64_t spine = d == 0 ? 1 : 2 + 3 * (d - 1) + ((d - 1) % 2 == 0 ? 0 : 2);
      return o == (d % 2 == 0 ? 2 : 1) ? g - 1 : spine;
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

}  // namespace common
