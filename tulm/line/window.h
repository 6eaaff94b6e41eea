// Joins on windows of sizes, for --no-table. A row holds the cuts of the
// sizes lo..hi only; joining a child whose row holds kLo..kHi makes, for each
// size s of the new window, the least of A(s) (the child left out, when s is
// in lo..hi) and A(s - k) + sub(k) - 2 over the k with s - k in lo..hi. Sizes
// go downwards in blocks of a vector, one accumulator each: a block reads
// only its own cells and lower ones before its store, so the join works in
// place. Sums wrap in the cell's width (a candidate is the cut of a real
// piece, in 0..n - 1); lanes outside a window are masked and never reach a
// least. Also a row lifted alone, and many leaves of single cut 1 at once.
// Needs: kPad cells of room on both sides of a row's storage.
// Time: O((t1 - t0 + 1) * (kHi - kLo + 1)) a join, O(t1 - t0 + hi - lo) for
// the leaves. Memory: none (the leaves: a queue the caller gives). Threads:
// none of their own; the callers share out rows and slices.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/cpu.h"
#include "tulm/tree/tables.h"

namespace tulm {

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

// A join's operands (JoinDown): A is row[s + rowOff] + lift for the sizes s
// in lo..hi; w[k - kLo] is the child's cut of size k less 2 plus lift, for k
// in kLo..kHi (kLo >= 1); size s goes to out[s + outOff].
template <class Cell>
struct WindowJoin {
  Cell* out;
  std::ptrdiff_t outOff;
  const Cell* row;
  std::ptrdiff_t rowOff;
  int lo, hi;
  Cell lift;
  const Cell* w;
  int kLo, kHi;
};

// (Vectors go by reference: these are inlined, and a vector returned by
// value would change the ABI of the base build.)
template <class Cell>
TREES_INLINE void LoadLanes(typename WindowLanes<Cell>::Vec& to, const Cell* at) {
  std::memcpy(&to, at, sizeof to);
}

template <class Cell>
TREES_INLINE void StoreLanes(Cell* at, const typename WindowLanes<Cell>::Vec& v) {
  std::memcpy(at, &v, sizeof v);
}

// The lanes j of a block at s with lo <= s + j - d <= hi, to in.
template <class Cell>
TREES_INLINE void LanesIn(const WindowJoin<Cell>& jn, int s, int d,
                          typename WindowLanes<Cell>::Idx& in) {
  using Idx = typename WindowLanes<Cell>::Idx;
  using Lane = typename WindowLanes<Cell>::Lane;
  constexpr int V = kWindowLanes<Cell>;
  Idx idx;
  for (int j = 0; j < V; ++j) idx[j] = static_cast<Lane>(j);
  const Lane jl = static_cast<Lane>(std::clamp(jn.lo - s + d, -1, V));
  const Lane jh = static_cast<Lane>(std::clamp(jn.hi - s + d, -1, V));
  in = (idx >= jl) & (idx <= jh);
}

// What the block at s starts from, to acc: A where the window holds its
// size, above every cut elsewhere.
template <class Cell>
TREES_INLINE void Unjoined(const WindowJoin<Cell>& jn, int s, typename WindowLanes<Cell>::Vec& acc) {
  using Vec = typename WindowLanes<Cell>::Vec;
  constexpr int V = kWindowLanes<Cell>;
  const Vec none = Vec{} + kAboveCuts<Cell>;
  acc = none;
  if (s + V - 1 < jn.lo || s > jn.hi) return;
  Vec v;
  LoadLanes(v, jn.row + s + jn.rowOff);
  v += jn.lift;
  if (s >= jn.lo && s + V - 1 <= jn.hi) {
    acc = v;
    return;
  }
  typename WindowLanes<Cell>::Idx in;
  LanesIn(jn, s, 0, in);
  acc = in ? v : none;
}

// The block at s joined with the child's size k in every lane.
template <class Cell>
TREES_INLINE void JoinWhole(const WindowJoin<Cell>& jn, int s, int k,
                            typename WindowLanes<Cell>::Vec& acc) {
  typename WindowLanes<Cell>::Vec v;
  LoadLanes(v, jn.row + s - k + jn.rowOff);
  v += jn.w[k - jn.kLo];
  acc = acc < v ? acc : v;
}

// The block at s joined with the child's size k in the lanes where s - k
// lies in the window.
template <class Cell>
TREES_INLINE void JoinMasked(const WindowJoin<Cell>& jn, int s, int k,
                             typename WindowLanes<Cell>::Vec& acc) {
  typename WindowLanes<Cell>::Vec v;
  LoadLanes(v, jn.row + s - k + jn.rowOff);
  v += jn.w[k - jn.kLo];
  typename WindowLanes<Cell>::Idx in;
  LanesIn(jn, s, k, in);
  acc = acc < v ? acc : (in ? v : acc);
}

// A block of sizes s..s + V - 1 that some lane leaves out of the window:
// the k that reach only some lanes masked, those that reach all two at a
// time.
template <class Cell>
TREES_INLINE void EdgeBlock(const WindowJoin<Cell>& jn, int s) {
  using Vec = typename WindowLanes<Cell>::Vec;
  constexpr int V = kWindowLanes<Cell>;
  Vec acc;
  Unjoined(jn, s, acc);
  const int kA = std::max(jn.kLo, s - jn.hi), kB = std::min(jn.kHi, s + V - 1 - jn.lo);
  const int fA = std::max(jn.kLo, s + V - 1 - jn.hi), fB = std::min(jn.kHi, s - jn.lo);
  int k = kA;
  for (; k <= kB && k < fA; ++k) JoinMasked(jn, s, k, acc);
  const int kF = std::min(kB, fB);  // k up to kF reach every lane
  Vec acc2 = acc;
  for (; k + 1 <= kF; k += 2) {
    JoinWhole(jn, s, k, acc);
    JoinWhole(jn, s, k + 1, acc2);
  }
  if (k <= kF) {
    JoinWhole(jn, s, k, acc);
    ++k;
  }
  acc = acc < acc2 ? acc : acc2;
  for (; k <= kB; ++k) JoinMasked(jn, s, k, acc);
  StoreLanes(jn.out + s + jn.outOff, acc);
}

// The k outside cA..cB that reach some lane of the block at b.
template <class Cell>
TREES_INLINE void JoinOutside(const WindowJoin<Cell>& jn, int b, int cA, int cB,
                              typename WindowLanes<Cell>::Vec& acc) {
  constexpr int V = kWindowLanes<Cell>;
  const int kA = std::max(jn.kLo, b - jn.hi), kB = std::min(jn.kHi, b + V - 1 - jn.lo);
  const int fA = std::max(jn.kLo, b + V - 1 - jn.hi), fB = std::min(jn.kHi, b - jn.lo);
  const auto one = [&](int k) TREES_INLINE_BODY {
    if (k >= fA && k <= fB) {
      JoinWhole(jn, b, k, acc);
    } else {
      JoinMasked(jn, b, k, acc);
    }
  };
  for (int k = kA; k <= std::min(kB, cA - 1); ++k) one(k);
  for (int k = std::max(kA, cB + 1); k <= kB; ++k) one(k);
}

// Four blocks from top down at once, for many k: the k cA..cB that reach
// every lane of all four share each k's w, each block's own edge k apart.
template <class Cell>
TREES_INLINE void FourBlocks(const WindowJoin<Cell>& jn, int top) {
  using Vec = typename WindowLanes<Cell>::Vec;
  constexpr int V = kWindowLanes<Cell>;
  Vec acc[4];
  for (int i = 0; i < 4; ++i) Unjoined(jn, top - i * V, acc[i]);
  const int cA = std::max(jn.kLo, top + V - 1 - jn.hi);
  const int cB = std::min(jn.kHi, top - 3 * V - jn.lo);
  for (int i = 0; i < 4; ++i) JoinOutside(jn, top - i * V, cA, cB, acc[i]);
  Vec a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];  // four variables: no spills
  const Cell* at = jn.row + (top - cA + jn.rowOff);
  for (int k = cA; k <= cB; ++k, --at) {
    const Vec wk = Vec{} + jn.w[k - jn.kLo];
    Vec x0, x1, x2, x3;
    LoadLanes(x0, at);
    LoadLanes(x1, at - V);
    LoadLanes(x2, at - 2 * V);
    LoadLanes(x3, at - 3 * V);
    x0 += wk;
    x1 += wk;
    x2 += wk;
    x3 += wk;
    a0 = a0 < x0 ? a0 : x0;
    a1 = a1 < x1 ? a1 : x1;
    a2 = a2 < x2 ? a2 : x2;
    a3 = a3 < x3 ? a3 : x3;
  }
  StoreLanes(jn.out + top + jn.outOff, a0);
  StoreLanes(jn.out + top - V + jn.outOff, a1);
  StoreLanes(jn.out + top - 2 * V + jn.outOff, a2);
  StoreLanes(jn.out + top - 3 * V + jn.outOff, a3);
}

// The bulk of a join of NK = kHi - kLo + 1 k (1 to 4), their w kept in
// registers: blocks from s downwards while s >= s0, where A(s) and every
// A(s - k) of the block lie in the window. Returns the next block's s.
template <class Cell, int NK>
TREES_INLINE int BulkDown(const WindowJoin<Cell>& jn, int s, int s0) {
  using Vec = typename WindowLanes<Cell>::Vec;
  constexpr int V = kWindowLanes<Cell>;
  Vec wv[NK];
  for (int i = 0; i < NK; ++i) wv[i] = Vec{} + jn.w[i];
  for (; s >= s0; s -= V) {
    Vec acc, v;
    LoadLanes(acc, jn.row + s + jn.rowOff);
    acc += jn.lift;
    for (int i = 0; i < NK; ++i) {
      LoadLanes(v, jn.row + s - jn.kLo - i + jn.rowOff);
      v += wv[i];
      acc = acc < v ? acc : v;
    }
    StoreLanes(jn.out + s + jn.outOff, acc);
  }
  return s;
}

// Sizes u down to t0 one by one: what is left at the bottom.
template <class Cell>
TREES_INLINE void BottomCells(const WindowJoin<Cell>& jn, int u, int t0) {
  for (; u >= t0; --u) {
    Cell best = kAboveCuts<Cell>;
    if (u >= jn.lo && u <= jn.hi) best = static_cast<Cell>(jn.row[u + jn.rowOff] + jn.lift);
    const int kA = std::max(jn.kLo, u - jn.hi), kB = std::min(jn.kHi, u - jn.lo);
    for (int k = kA; k <= kB; ++k) {
      best = std::min(best, static_cast<Cell>(jn.row[u - k + jn.rowOff] + jn.w[k - jn.kLo]));
    }
    jn.out[u + jn.outOff] = best;
  }
}

// Sizes t1 down to t0 of a join. A is row[s + rowOff] + lift for the sizes
// s in lo..hi; w[k - kLo] is the child's cut of size k less 2 plus lift, for
// k in kLo..kHi (kLo >= 1). Size s goes to out[s + outOff], which may be A's
// own cell. Cells within kPad of lo..hi are read under masks and must exist.
// Blocks of a vector from the top: five k or more four blocks at a time,
// else the blocks at the window's edges masked and the bulk between them by
// BulkDown; the sizes below the last whole block one by one.
template <class Cell>
TREES_INLINE void JoinDown(Cell* out, std::ptrdiff_t outOff, const Cell* row, std::ptrdiff_t rowOff,
                           int lo, int hi, Cell lift, const Cell* w, int kLo, int kHi, int t0,
                           int t1) {
  constexpr int V = kWindowLanes<Cell>;
  const WindowJoin<Cell> jn{out, outOff, row, rowOff, lo, hi, lift, w, kLo, kHi};
  int s = t1 - V + 1;
  if (kHi - kLo >= 4) {
    for (; s - 3 * V >= t0; s -= 4 * V) FourBlocks(jn, s);
  } else {
    // The bulk: blocks at s with s >= lo + kHi and s + V - 1 <= hi.
    const int b0 = std::max(t0, lo + kHi), b1 = std::min(t1, hi);
    for (; s >= t0 && s + V - 1 > b1; s -= V) EdgeBlock(jn, s);
    if (s >= b0) {
      switch (kHi - kLo + 1) {
        case 1:
          s = BulkDown<Cell, 1>(jn, s, b0);
          break;
        case 2:
          s = BulkDown<Cell, 2>(jn, s, b0);
          break;
        case 3:
          s = BulkDown<Cell, 3>(jn, s, b0);
          break;
        case 4:
          s = BulkDown<Cell, 4>(jn, s, b0);
          break;
      }
    }
  }
  for (; s >= t0; s -= V) EdgeBlock(jn, s);
  BottomCells(jn, s + V - 1, t0);
}

// Cells t0..t1 of out from A alone: out[s + outOff] = row[s + rowOff] + lift.
template <class Cell>
TREES_INLINE void LiftRange(Cell* out, std::ptrdiff_t outOff, const Cell* row,
                            std::ptrdiff_t rowOff, Cell lift, int t0, int t1) {
  for (int s = t0; s <= t1; ++s) out[s + outOff] = static_cast<Cell>(row[s + rowOff] + lift);
}

// Leaves of single cut 1 joined this many and more at once by a sliding
// least; fewer go through JoinDown as a child row of -1 a leaf.
constexpr int kManyLeaves = 16;

// Sizes t0..t1 (upwards, in place) of k leaves of single cut 1
// joined into A at once: taking j of them adds j nodes and takes j from the
// cut, so size s is the least of A(i) + i over i in max(lo, s - k)..min(hi,
// s), plus lift less s (lift as a number, not a cell). queue is room for the
// candidates. O(t1 - t0 + hi - lo) whatever k.
template <class Cell>
void JoinManyLeaves(Cell* row, std::ptrdiff_t off, int lo, int hi, int lift, int k, int t0, int t1,
                    std::vector<std::pair<long long, int>>& queue) {
  queue.clear();
  std::size_t front = 0;
  const auto Push = [&](int i) {
    const long long key = static_cast<long long>(row[i + off]) + i;
    while (queue.size() > front && queue.back().first >= key) queue.pop_back();
    queue.emplace_back(key, i);
  };
  int next = std::max(lo, t0 - k);  // the next size of A to become a candidate
  for (; next < t0 && next <= hi; ++next) Push(next);
  for (int s = t0; s <= t1; ++s) {
    if (next == s && next <= hi) Push(next++);
    while (queue[front].second < s - k) ++front;
    row[s + off] = static_cast<Cell>(queue[front].first - s + lift);
  }
}

}  // namespace tulm
