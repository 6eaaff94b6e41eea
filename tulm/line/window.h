// Joins on windows of sizes, for --no-table. A row holds the cuts of the
// sizes lo..hi only; joining a child whose row holds kLo..kHi makes, for each
// size s of the new window, the least of A(s) (the child left out, when s is
// in lo..hi) and A(s - k) + sub(k) - 2 over the k with s - k in lo..hi. Sizes
// go downwards in blocks of a vector, one accumulator each: a block reads
// only its own cells and lower ones before its store, so the join works in
// place. Sums wrap in the cell's width (a candidate is the cut of a real
// piece, in 0..n - 1); lanes outside a window are masked and never reach a
// least. Time O((t1 - t0 + 1) * (kHi - kLo + 1)), no memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/cpu.h"

namespace tulm {

// Above every cut: what a size starts from.
template <class Cell>
constexpr Cell kAbove = std::numeric_limits<Cell>::max();

// 32 bytes of cells, one AVX2 vector (two halves in the base build), and
// lane numbers of the same width for masks.
template <class Cell>
struct WindowLanes;
template <>
struct WindowLanes<std::uint16_t> {
  typedef std::uint16_t Vec __attribute__((vector_size(32)));
  typedef std::int16_t Idx __attribute__((vector_size(32)));
  typedef std::int16_t Lane;
};
template <>
struct WindowLanes<std::uint32_t> {
  typedef std::uint32_t Vec __attribute__((vector_size(32)));
  typedef std::int32_t Idx __attribute__((vector_size(32)));
  typedef std::int32_t Lane;
};

template <class Cell>
constexpr int kWindowLanes = static_cast<int>(sizeof(typename WindowLanes<Cell>::Vec) /
                                              sizeof(Cell));

// Cells of room a row's storage needs on both sides: a masked lane may read
// that far past a window.
constexpr int kPad = 32;

// The bulk of a join: blocks from s downwards while s >= s0, where A(s) and
// every A(s - k) of the block lie in the window. NK > 0 is the number of k,
// their w then kept in registers; 0 for any.
template <class Cell, int NK>
TREES_INLINE int BulkDown(Cell* o, std::ptrdiff_t oOff, const Cell* a, std::ptrdiff_t aOff,
                          Cell lift, const Cell* w, int kLo, int kHi, int s, int s0) {
  using Vec = typename WindowLanes<Cell>::Vec;
  constexpr int V = kWindowLanes<Cell>;
  if (NK > 0) {
    Vec wv[NK > 0 ? NK : 1];
    for (int i = 0; i < NK; ++i) wv[i] = Vec{} + w[i];
    for (; s >= s0; s -= V) {
      Vec acc, v;
      std::memcpy(&acc, a + s + aOff, sizeof acc);
      acc += lift;
      for (int i = 0; i < NK; ++i) {
        std::memcpy(&v, a + s - kLo - i + aOff, sizeof v);
        v += wv[i];
        acc = acc < v ? acc : v;
      }
      std::memcpy(o + s + oOff, &acc, sizeof acc);
    }
    return s;
  }
  for (; s >= s0; s -= V) {
    Vec acc, acc2, v, v2;
    std::memcpy(&acc, a + s + aOff, sizeof acc);
    acc += lift;
    acc2 = acc;
    int k = kLo;
    for (; k + 1 <= kHi; k += 2) {
      std::memcpy(&v, a + s - k + aOff, sizeof v);
      std::memcpy(&v2, a + s - k - 1 + aOff, sizeof v2);
      v += w[k - kLo];
      v2 += w[k + 1 - kLo];
      acc = acc < v ? acc : v;
      acc2 = acc2 < v2 ? acc2 : v2;
    }
    if (k <= kHi) {
      std::memcpy(&v, a + s - k + aOff, sizeof v);
      v += w[k - kLo];
      acc = acc < v ? acc : v;
    }
    acc = acc < acc2 ? acc : acc2;
    std::memcpy(o + s + oOff, &acc, sizeof acc);
  }
  return s;
}

// Sizes t1 down to t0 of a join. A is a[s + aOff] + lift for the sizes s in
// lo..hi; w[k - kLo] is the child's cut of size k less 2 plus lift, for k in
// kLo..kHi (kLo >= 1). Size s goes to o[s + oOff], which may be A's own
// cell. Cells within kPad of lo..hi are read under masks and must exist.
template <class Cell>
TREES_INLINE void JoinDown(Cell* o, std::ptrdiff_t oOff, const Cell* a, std::ptrdiff_t aOff, int lo,
                           int hi, Cell lift, const Cell* w, int kLo, int kHi, int t0, int t1) {
  using Vec = typename WindowLanes<Cell>::Vec;
  using Idx = typename WindowLanes<Cell>::Idx;
  using Lane = typename WindowLanes<Cell>::Lane;
  constexpr int V = kWindowLanes<Cell>;
  Idx idx;
  for (int j = 0; j < V; ++j) idx[j] = static_cast<Lane>(j);
  const Vec none = Vec{} + kAbove<Cell>;
  Idx in;  // the lanes j of a block at s with lo <= s + j - d <= hi
  const auto In = [&](int s, int d) TREES_INLINE_BODY {
    const Lane jl = static_cast<Lane>(std::clamp(lo - s + d, -1, V));
    const Lane jh = static_cast<Lane>(std::clamp(hi - s + d, -1, V));
    in = (idx >= jl) & (idx <= jh);
  };
  Vec v, v2;
  const auto Load = [&](Vec& to, std::ptrdiff_t at)
                        TREES_INLINE_BODY { std::memcpy(&to, a + at, sizeof to); };
  // A block of sizes s..s + V - 1 that some lane leaves out of the window.
  const auto Block = [&](int s) TREES_INLINE_BODY {
    Vec acc = none;
    if (s + V - 1 >= lo && s <= hi) {
      Load(v, s + aOff);
      v += lift;
      if (s >= lo && s + V - 1 <= hi) {
        acc = v;
      } else {
        In(s, 0);
        acc = in ? v : none;
      }
    }
    const int kA = std::max(kLo, s - hi), kB = std::min(kHi, s + V - 1 - lo);
    const int fA = std::max(kLo, s + V - 1 - hi), fB = std::min(kHi, s - lo);
    int k = kA;
    for (; k <= kB && k < fA; ++k) {
      Load(v, s - k + aOff);
      v += w[k - kLo];
      In(s, k);
      acc = acc < v ? acc : (in ? v : acc);
    }
    const int kF = std::min(kB, fB);  // k up to kF reach every lane
    Vec acc2 = acc;
    for (; k + 1 <= kF; k += 2) {
      Load(v, s - k + aOff);
      Load(v2, s - k - 1 + aOff);
      v += w[k - kLo];
      v2 += w[k + 1 - kLo];
      acc = acc < v ? acc : v;
      acc2 = acc2 < v2 ? acc2 : v2;
    }
    if (k <= kF) {
      Load(v, s - k + aOff);
      v += w[k - kLo];
      acc = acc < v ? acc : v;
      ++k;
    }
    acc = acc < acc2 ? acc : acc2;
    for (; k <= kB; ++k) {
      Load(v, s - k + aOff);
      v += w[k - kLo];
      In(s, k);
      acc = acc < v ? acc : (in ? v : acc);
    }
    std::memcpy(o + s + oOff, &acc, sizeof acc);
  };
  int s = t1 - V + 1;
  if (kHi - kLo >= 4) {
    // Many k: four blocks at a time share each k's w, each block's own edge
    // k apart.
    const auto Group = [&](int top) TREES_INLINE_BODY {
      Vec acc[4];
      for (int i = 0; i < 4; ++i) {
        const int b = top - i * V;
        acc[i] = none;
        if (b + V - 1 >= lo && b <= hi) {
          Load(v, b + aOff);
          v += lift;
          if (b >= lo && b + V - 1 <= hi) {
            acc[i] = v;
          } else {
            In(b, 0);
            acc[i] = in ? v : none;
          }
        }
      }
      const int cA = std::max(kLo, top + V - 1 - hi), cB = std::min(kHi, top - 3 * V - lo);
      for (int i = 0; i < 4; ++i) {  // the k outside cA..cB that reach some lane of block i
        const int b = top - i * V;
        const int kA = std::max(kLo, b - hi), kB = std::min(kHi, b + V - 1 - lo);
        const int fA = std::max(kLo, b + V - 1 - hi), fB = std::min(kHi, b - lo);
        const auto One = [&](int k) TREES_INLINE_BODY {
          Load(v, b - k + aOff);
          v += w[k - kLo];
          if (k >= fA && k <= fB) {
            acc[i] = acc[i] < v ? acc[i] : v;
          } else {
            In(b, k);
            acc[i] = acc[i] < v ? acc[i] : (in ? v : acc[i]);
          }
        };
        for (int k = kA; k <= std::min(kB, cA - 1); ++k) One(k);
        for (int k = std::max(kA, cB + 1); k <= kB; ++k) One(k);
      }
      Vec a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];  // four variables: no spills
      const Cell* at = a + (top - cA + aOff);
      for (int k = cA; k <= cB; ++k, --at) {
        const Vec wk = Vec{} + w[k - kLo];
        Vec x0, x1, x2, x3;
        std::memcpy(&x0, at, sizeof x0);
        std::memcpy(&x1, at - V, sizeof x1);
        std::memcpy(&x2, at - 2 * V, sizeof x2);
        std::memcpy(&x3, at - 3 * V, sizeof x3);
        x0 += wk;
        x1 += wk;
        x2 += wk;
        x3 += wk;
        a0 = a0 < x0 ? a0 : x0;
        a1 = a1 < x1 ? a1 : x1;
        a2 = a2 < x2 ? a2 : x2;
        a3 = a3 < x3 ? a3 : x3;
      }
      std::memcpy(o + top + oOff, &a0, sizeof a0);
      std::memcpy(o + top - V + oOff, &a1, sizeof a1);
      std::memcpy(o + top - 2 * V + oOff, &a2, sizeof a2);
      std::memcpy(o + top - 3 * V + oOff, &a3, sizeof a3);
    };
    for (; s - 3 * V >= t0; s -= 4 * V) Group(s);
    for (; s >= t0; s -= V) Block(s);
  }
  // The bulk: blocks at s with s >= lo + kHi and s + V - 1 <= hi.
  const int b0 = std::max(t0, lo + kHi), b1 = std::min(t1, hi);
  for (; s >= t0 && s + V - 1 > b1; s -= V) Block(s);
  if (s >= b0) {
    switch (kHi - kLo + 1) {
      case 1:
        s = BulkDown<Cell, 1>(o, oOff, a, aOff, lift, w, kLo, kHi, s, b0);
        break;
      case 2:
        s = BulkDown<Cell, 2>(o, oOff, a, aOff, lift, w, kLo, kHi, s, b0);
        break;
      case 3:
        s = BulkDown<Cell, 3>(o, oOff, a, aOff, lift, w, kLo, kHi, s, b0);
        break;
      case 4:
        s = BulkDown<Cell, 4>(o, oOff, a, aOff, lift, w, kLo, kHi, s, b0);
        break;
      default:
        s = BulkDown<Cell, 0>(o, oOff, a, aOff, lift, w, kLo, kHi, s, b0);
        break;
    }
  }
  for (; s >= t0; s -= V) Block(s);
  for (int u = s + V - 1; u >= t0; --u) {  // what is left at the bottom
    Cell best = kAbove<Cell>;
    if (u >= lo && u <= hi) best = static_cast<Cell>(a[u + aOff] + lift);
    const int kA = std::max(kLo, u - hi), kB = std::min(kHi, u - lo);
    for (int k = kA; k <= kB; ++k) {
      best = std::min(best, static_cast<Cell>(a[u - k + aOff] + w[k - kLo]));
    }
    o[u + oOff] = best;
  }
}

// Cells t0..t1 of o from A alone: o[s + oOff] = a[s + aOff] + lift.
template <class Cell>
TREES_INLINE void LiftRange(Cell* o, std::ptrdiff_t oOff, const Cell* a, std::ptrdiff_t aOff,
                            Cell lift, int t0, int t1) {
  for (int s = t0; s <= t1; ++s) o[s + oOff] = static_cast<Cell>(a[s + aOff] + lift);
}

// Leaves of single cut 1 joined this many and more at once by a sliding
// least; fewer go through JoinDown as a child row of -1 a leaf.
constexpr int kManyLeaves = 16;

// Sizes t0..t1 (upwards, in place: o is a) of k leaves of single cut 1
// joined into A at once: taking j of them adds j nodes and takes j from the
// cut, so size s is the least of A(i) + i over i in max(lo, s - k)..min(hi,
// s), plus lift less s (lift as a number, not a cell). queue is room for the
// candidates. O(t1 - t0 + hi - lo) whatever k.
template <class Cell>
void JoinManyLeaves(Cell* a, std::ptrdiff_t off, int lo, int hi, int lift, int k, int t0, int t1,
                    std::vector<std::pair<long long, int>>& queue) {
  queue.clear();
  std::size_t front = 0;
  const auto Push = [&](int i) {
    const long long key = static_cast<long long>(a[i + off]) + i;
    while (queue.size() > front && queue.back().first >= key) queue.pop_back();
    queue.emplace_back(key, i);
  };
  int next = std::max(lo, t0 - k);  // the next size of A to become a candidate
  for (; next < t0 && next <= hi; ++next) Push(next);
  for (int s = t0; s <= t1; ++s) {
    if (next == s && next <= hi) Push(next++);
    while (queue[front].second < s - k) ++front;
    a[s + off] = static_cast<Cell>(queue[front].first - s + lift);
  }
}

}  // namespace tulm
