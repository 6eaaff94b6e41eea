// Piece's sweep and walk, as docs/design.md tells. A node's cost is its
// single cut less 2, so a piece's cut is its top's single cut plus the costs
// of the rest; g[p][s] is the least cost of s nodes from position p on.
#include "tulm/piece.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "common/cpu.h"
#if TREES_GCC_X86
#include <immintrin.h>
#endif

namespace tulm {

namespace {

using Cost = std::int32_t;           // every size a row holds can be had: no marker is needed
constexpr int kTickSteps = 1 << 14;  // positions swept between two ticks

struct Cells {
  int len = 0;  // sizes 0..len-1
  std::unique_ptr<Cost[]> at;
};
using Row = std::shared_ptr<Cells>;

// The sweep at position p: g[p], and the rows of the ends of subtrees still
// to be passed (the nearest last).
struct State {
  int p = 0;
  Row cur;
  std::vector<std::pair<int, Row>> alive;
};

typedef Cost Lanes8 __attribute__((vector_size(32)));  // eight sizes: one AVX2 vector

// One step back, in place: row holds g[p + 1] and then g[p], for sizes
// s in max(low, 1)..len-1: take p (g[p + 1][s - 1] plus its cost w) or
// leave it out (skip[s], the row of the end of p's subtree, while it has
// that size: s < both). For a leaf, skip is row itself. Cells below low are
// neither read nor made. Sizes are taken downwards in groups of eight, so
// that every cut a group reads is still the old one. bits, when given, get
// bit s set where taking p is at least as good, the byte of sizes 8k..8k+7
// at bits[k - kb] (kb <= low / 8).
template <bool kBits>
TREES_INLINE void BackRow(Cost* row, const Cost* skip, int both, int len, int low, Cost w,
                          std::uint8_t* bits, int kb = 0, bool first = true) {
  for (int k = (len - 1) >> 3; k >= low >> 3; --k) {
    const int s0 = k << 3;
    if (s0 >= std::max(low, 1) && s0 + 8 <= both) {
      Lanes8 a, b;
      std::memcpy(&a, row + s0 - 1, sizeof a);
      std::memcpy(&b, skip + s0, sizeof b);
      a += w;
      if (kBits) {
        const Lanes8 weight = {1, 2, 4, 8, 16, 32, 64, 128};
        const Lanes8 yes = (a <= b) & weight;
        bits[k - kb] = static_cast<std::uint8_t>(yes[0] | yes[1] | yes[2] | yes[3] | yes[4] |
                                                 yes[5] | yes[6] | yes[7]);
      }
      const Lanes8 g = a < b ? a : b;
      std::memcpy(row + s0, &g, sizeof g);
      continue;
    }
    if (s0 >= std::max({both, low, 1}) && s0 + 8 <= len) {  // no leaving out reaches these sizes
      Lanes8 a;
      std::memcpy(&a, row + s0 - 1, sizeof a);
      a += w;
      std::memcpy(row + s0, &a, sizeof a);
      if (kBits) bits[k - kb] = 0xff;
      continue;
    }
    std::uint8_t byte = 0;
    for (int s = std::min(s0 + 8, len) - 1; s >= std::max({s0, low, first ? 1 : 0}); --s) {
      const Cost take = row[s - 1] + w;
      const bool yes = s >= both || take <= skip[s];
      row[s] = yes ? take : skip[s];
      byte = static_cast<std::uint8_t>(byte | (yes ? 1 : 0) << (s - s0));
    }
    if (kBits) bits[k - kb] = byte;
  }
  if (first) row[0] = 0;
}

#if TREES_GCC_X86
// BackRow with choices, in AVX2: a choice byte is one mask of a comparison.
TREES_AVX2 void BackRowAvx2(Cost* row, const Cost* skip, int both, int len, int low, Cost w,
                            std::uint8_t* bits, int kb) {
  const __m256i lift = _mm256_set1_epi32(w);
  for (int k = (len - 1) >> 3; k >= low >> 3; --k) {
    const int s0 = k << 3;
    if (s0 >= std::max(low, 1) && s0 + 8 <= both) {
      const __m256i a = _mm256_add_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + s0 - 1)), lift);
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(skip + s0));
      bits[k - kb] = static_cast<std::uint8_t>(
          ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(a, b))));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + s0), _mm256_min_epi32(a, b));
    } else if (s0 >= std::max({both, low, 1}) && s0 + 8 <= len) {
      const __m256i a = _mm256_add_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + s0 - 1)), lift);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + s0), a);
      bits[k - kb] = 0xff;
    } else {
      BackRow<true>(row + s0, skip + s0, both - s0, std::min(len, s0 + 8) - s0,
                    std::max(0, low - s0), w, bits + (k - kb), 0, s0 == 0);
    }
  }
}
#else
// Never taken: without the AVX2 build, Dispatch runs the base body.
void BackRowAvx2(Cost* row, const Cost* skip, int both, int len, int low, Cost w,
                 std::uint8_t* bits, int kb) {
  BackRow<true>(row, skip, both, len, low, w, bits, kb);
}
#endif

struct Sweep {
  int S = 0;  // nodes to choose besides the top
  int L = 0;  // positions: the top's subtree
  const Walk* walk = nullptr;
  std::vector<int> last;   // for a position q: the last to need g[q] (-1: none does)
  std::vector<int> depth;  // for a position: its depth below the top
  std::vector<Row> pool;   // rows no one needs any more
  void (*tick)(double, double) = nullptr;
  bool wide = false;
  long long swept = 0;
  // When want >= 0, a walk that stands at position enter with want nodes
  // still to take: at p it needs no more than want and no fewer than want
  // less the positions from enter to p.
  int enter = 0, want = -1;
  // The first byte of choices kept for position p: the group of its least
  // size the walk from enter can need (0 without one).
  int Base(int p) const { return want >= 0 ? std::max(0, want - (p - enter)) >> 3 : 0; }

  // Sizes a row holds: 0..min(S, what is left from p on).
  int Len(int p) const { return std::min(S, L - p) + 1; }
  // The sizes the walk can need at p: at most p - 1 nodes are taken before
  // it, and at least the depth - 1 between the top and it (the walk passes
  // p by when one of them is left out). g[p] is read only at those.
  int Low(int p) const { return std::max(0, S - p + 1); }
  int High(int p) const { return std::min(Len(p) - 1, S - depth[static_cast<std::size_t>(p)] + 1); }

  Row Make(int len) {
    Row r;
    if (!pool.empty()) {
      r = std::move(pool.back());
      pool.pop_back();
    } else {
      r = std::make_shared<Cells>();
      r->at.reset(new Cost[static_cast<std::size_t>(S) + 1]);
    }
    r->len = len;
    return r;
  }

  void Drop(Row& r) {
    if (r.use_count() == 1) pool.push_back(std::move(r));
    r.reset();
  }

  // One step back: g[p] for p = st.p - 1, from g[p + 1] (in place, unless
  // that row is kept elsewhere too) and the row of the end of p's subtree.
  // bits, when given, get the choices.
  void Back(State& st, std::uint8_t* bits) {
    const int p = st.p - 1;
    const std::size_t at = static_cast<std::size_t>(p);
    const Cost w = walk->single[at] - 2;
    int low = Low(p), top = High(p) + 1;  // the sizes made: low..top-1
    if (want >= 0) {
      low = std::max(low, want - (p - enter));
      top = std::min(top, want + 1);
    }
    const int kb = Base(p);
    if (st.cur.use_count() > 1) {  // on the stack of ends or in a checkpoint: a copy
      Row copy = Make(st.cur->len);
      const int from = std::max(0, low - 1);  // what the step reads of g[p + 1]
      std::memcpy(copy->at.get() + from, st.cur->at.get() + from,
                  sizeof(Cost) * std::max(0, std::min(top, st.cur->len) - from));
      st.cur = std::move(copy);
    }
    Cells& row = *st.cur;
    const Cells& skip = walk->size[at] == 1 ? row : *st.alive.back().second;
    const int len = Len(p), both = std::min(top, skip.len);
    Cost* g = row.at.get();
    const Cost* from = skip.at.get();
    if (bits == nullptr) {
      common::Dispatch(
          wide, [&]() TREES_INLINE_BODY { BackRow<false>(g, from, both, top, low, w, nullptr); });
    } else {
      common::Dispatch(
          wide,
          [&]() TREES_INLINE_BODY {
            BackRowAvx2(g, from, both, top, low, w, bits, kb);
            g[0] = 0;
          },
          [&]() TREES_INLINE_BODY { BackRow<true>(g, from, both, top, low, w, bits, kb); });
    }
    row.len = len;
    while (!st.alive.empty() && last[static_cast<std::size_t>(st.alive.back().first)] == p) {
      Drop(st.alive.back().second);
      st.alive.pop_back();
    }
    st.p = p;
    if (last[static_cast<std::size_t>(p)] >= 0) st.alive.emplace_back(p, st.cur);
    if (tick != nullptr && ++swept % kTickSteps == 0) tick(std::min<double>(swept, L), L);
  }
};

// Positions in a segment when the choices do not fit: a segment swept again
// for a walk that enters it keeps at most B / 8 + 2 bytes a position and
// takes at most B * B / 2 steps, against a checkpoint row of P cells every
// B positions; B^3 = 4 L P keeps the checkpoints about eight times the
// choices, and the second sweeps to L * B / 2 steps, at most P / 4 a position.
int Segment(int L) {
  const double B = std::min(std::cbrt(4.0 * L * P), P / 2.0);
  return std::max(64, static_cast<int>(B));
}

}  // namespace

double PieceBytes(int L, double choiceBytes) {
  const double words = (P - 1) / 8 + 1, row = 4.0 * P, walk = 20.0 * (L + 1);
  const double alive = (2 * std::log2(L + 1.0) + 4) * row;  // the rows of ends still to pass
  if (L * words <= choiceBytes) return walk + L * words + alive;
  const double B = Segment(L);
  return walk + B * (B / 8 + 3) + (L / B + 1) * row + alive;
}

Walk WalkOf(const Tree& tree, const Answer& answer) {
  Walk w;
  if (answer.top == 0) return w;
  // Light children in increasing order, the heavy one last.
  std::vector<int> todo{answer.top};
  while (!todo.empty()) {
    const int u = todo.back();
    todo.pop_back();
    w.node.push_back(u);
    w.size.push_back(nr[u]);
    w.single.push_back(Single(u));
    if (tree.heavy[u] != 0) todo.push_back(tree.heavy[u]);
    const std::size_t mark = todo.size();
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
      if (c != tree.heavy[u]) todo.push_back(c);
    }
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(mark), todo.end());
  }
  return w;
}

std::vector<int> Piece(const Walk& walk, const Answer& answer, void (*tick)(double, double),
                       double choiceBytes, bool wide) {
  std::vector<int> piece;
  if (answer.top == 0 || walk.node.empty()) return piece;
  piece.push_back(answer.top);
  Sweep sw;
  sw.S = P - 1;
  sw.tick = tick;
  sw.wide = wide;
  sw.walk = &walk;
  sw.L = static_cast<int>(walk.node.size());
  if (sw.S == 0) return piece;
  const int L = sw.L;
  sw.last.assign(static_cast<std::size_t>(L) + 1, -1);
  for (int p = L - 1; p >= 1; --p) {  // the lowest position that leaves its subtree wins
    const int size = walk.size[static_cast<std::size_t>(p)];
    if (size > 1) sw.last[static_cast<std::size_t>(p + size)] = p;
  }
  // A position is its forerunner's first child, or the next sibling of the
  // outermost subtree that ends there (else of its forerunner, a leaf).
  sw.depth.assign(static_cast<std::size_t>(L), 0);
  for (std::size_t p = 1; p < static_cast<std::size_t>(L); ++p) {
    const int q = sw.last[p];
    sw.depth[p] = walk.size[p - 1] > 1 ? sw.depth[p - 1] + 1
                  : q >= 0             ? sw.depth[static_cast<std::size_t>(q)]
                                       : sw.depth[p - 1];
  }
  // Choices: a bit a size for each position of a segment of B positions.
  const std::size_t words = static_cast<std::size_t>(sw.S) / 8 + 1;  // bytes a position
  const bool direct = static_cast<double>(L) * words <= choiceBytes;
  const int B = direct ? L : Segment(L);
  // Bytes of choices a position of a segment swept again.
  const std::size_t stride = static_cast<std::size_t>(B) / 8 + 2;
  std::vector<std::uint8_t> choice;
  std::vector<State> checks;  // the sweep at L, L - B, L - 2B, ... (not when direct)
  State st;
  st.p = L;
  st.cur = sw.Make(1);
  st.cur->at[0] = 0;
  if (sw.last[static_cast<std::size_t>(L)] >= 0) st.alive.emplace_back(L, st.cur);
  int lo = 1, hi = 1;  // the positions whose choices are at hand: lo..hi-1
  if (direct) {
    choice.assign(static_cast<std::size_t>(L) * words + 8, 0);
    while (st.p > 1) sw.Back(st, choice.data() + static_cast<std::size_t>(st.p - 2) * words);
    hi = L;
  } else {
    choice.assign(static_cast<std::size_t>(B) * stride + 8, 0);
    while (st.p > 1) {
      if ((L - st.p) % B == 0) checks.push_back(st);
      sw.Back(st, nullptr);
    }
  }
  int p = 1, s = sw.S;
  while (s > 0) {
    if (p < lo || p >= hi) {
      // Sweep the segment that holds p again, from its checkpoint down to p,
      // for the choices of the sizes this walk can still need.
      const std::size_t k = static_cast<std::size_t>((L - 1 - p) / B);
      State from = checks[k];
      hi = from.p;
      lo = p;
      sw.enter = p;
      sw.want = s;
      while (from.p > lo) {
        sw.Back(from, choice.data() + static_cast<std::size_t>(from.p - 1 - lo) * stride);
      }
    }
    const std::uint8_t* bits =
        choice.data() + static_cast<std::size_t>(p - lo) * (direct ? words : stride);
    if ((bits[(s >> 3) - sw.Base(p)] >> (s & 7) & 1) != 0) {
      piece.push_back(walk.node[static_cast<std::size_t>(p)]);
      ++p;
      --s;
    } else {
      p += walk.size[static_cast<std::size_t>(p)];
    }
  }
  std::sort(piece.begin(), piece.end());
  return piece;
}

}  // namespace tulm
