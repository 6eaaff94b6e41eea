// The join loops (merge.h), each built for AVX2 and the base instruction
// set, and MergeUnits, the merge on one stack of stretches.
// Needs: as merge.h says. Time: as merge.h says. Memory: as merge.h says.
// Threads: the caller's one.
#include "tulm/table/merge.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "common/cpu.h"
#include "tulm/tree/tables.h"

namespace tulm {

namespace {

constexpr int kSmall = kShort;  // a child row this short joins in place without a copy

// 32 bytes of cells, one AVX2 vector (two halves in the base build).
template <class Cell>
struct Lanes;
template <>
struct Lanes<std::uint16_t> {
  typedef std::uint16_t Vec __attribute__((vector_size(32)));
};
template <>
struct Lanes<std::uint32_t> {
  typedef std::uint32_t Vec __attribute__((vector_size(32)));
};

// Lowers acc, lane by lane, to the cells w[j - k - 1] + base[k] for k < s
// (the vector at w, its sizes j, shifted down by k + 1).
template <class Cell, class Vec>
TREES_INLINE void LeastShifted(Vec& acc, const Cell* w, const Cell* base, int s) {
  for (int k = 0; k < s; ++k) {
    Vec from;
    std::memcpy(&from, w - k - 1, sizeof from);
    from += base[k];
    acc = acc < from ? acc : from;
  }
}

// The join of a short child row (s <= kSmall) in place: each size sz takes
// the least of its old cut and row[sz - k - 1] + sub[k] - 2, the sizes taken
// downwards in blocks, so that every cut a block reads below itself, or
// inside itself before its store, is still the old one.
template <class Cell>
TREES_INLINE void JoinShort(Cell* row, int m, const Cell* sub, int s, int end) {
  Cell base[kSmall];
  for (int k = 0; k < s; ++k) base[k] = static_cast<Cell>(sub[k] - 2);
  // The new sizes m..end-1 first, from the top.
  for (int sz = end - 1; sz >= m; --sz) {
    Cell best = kAboveCuts<Cell>;
    for (int k = std::max(0, sz - m); k < s && k <= sz - 1; ++k) {
      best = std::min(best, static_cast<Cell>(base[k] + row[sz - k - 1]));
    }
    row[sz] = best;
  }
  int sz = std::min(m, end) - 1;  // the bulk: sizes s..sz, where every k reaches an old cut
  using Vec = typename Lanes<Cell>::Vec;
  constexpr int kLanes = sizeof(Vec) / sizeof(Cell);
  for (; sz - kLanes + 1 >= s; sz -= kLanes) {
    Cell* w = row + sz - kLanes + 1;
    Vec acc;
    std::memcpy(&acc, w, sizeof acc);
    LeastShifted(acc, w, base, s);
    std::memcpy(w, &acc, sizeof acc);
  }
  for (; sz >= 1; --sz) {  // what is left of the bulk, and the sizes below s
    Cell best = row[sz];
    for (int k = 0; k < s && k <= sz - 1; ++k) {
      best = std::min(best, static_cast<Cell>(base[k] + row[sz - k - 1]));
    }
    row[sz] = best;
  }
}

// A step up a heavy path, fused into one pass: row[1..m] holds the heavy
// child's cuts; the row of u is single, then each of them plus lift, and
// then the short row sub (s < m cells) of a light child joined in. The
// comparisons are made on real cuts only: the lift goes into what is added.
template <class Cell>
TREES_INLINE void LiftJoinRows(Cell* row, int m, Cell lift, Cell single, const Cell* sub, int s,
                               int end) {
  Cell base[kSmall];  // what a cut of the heavy child becomes, joined with sub[k]
  for (int k = 0; k < s; ++k) base[k] = static_cast<Cell>(sub[k] - 2 + lift);
  for (int sz = end - 1; sz > m; --sz) {  // the new sizes, from the top
    Cell best = kAboveCuts<Cell>;
    for (int k = std::max(0, sz - 1 - m); k < s && k <= sz - 2; ++k) {
      best = std::min(best, static_cast<Cell>(base[k] + row[sz - k - 1]));
    }
    row[sz] = best;
  }
  int sz = m;  // the bulk: sizes s + 1..m, whose every candidate comes from the heavy child
  using Vec = typename Lanes<Cell>::Vec;
  constexpr int kLanes = sizeof(Vec) / sizeof(Cell);
  for (; sz - kLanes + 1 > s; sz -= kLanes) {
    Cell* w = row + sz - kLanes + 1;
    Vec acc;
    std::memcpy(&acc, w, sizeof acc);
    acc += lift;
    LeastShifted(acc, w, base, s);
    std::memcpy(w, &acc, sizeof acc);
  }
  for (; sz >= 1; --sz) {  // what is left, down to the sizes that {u} alone reaches
    Cell best = static_cast<Cell>(row[sz] + lift);
    for (int k = 0; k < s && k <= sz - 1; ++k) {
      const int j = sz - k - 1;
      const Cell from =
          j == 0 ? static_cast<Cell>(single + sub[k] - 2) : static_cast<Cell>(base[k] + row[j]);
      best = std::min(best, from);
    }
    row[sz] = best;
  }
  row[0] = single;
}

// The join itself. The inner loop runs along the longer of the two rows.
// Sums are taken in the cell's own width: a candidate is the cut of a real
// piece, so it lies in 0..n-1 and comes out exact even where a cut less 2
// wraps.
template <class Cell>
TREES_INLINE void JoinRows(Cell* row, int m, const Cell* sub, int s, int cap, Cell* old) {
  const int end = std::min(m + s, cap);  // sizes kept: 1..end
  if (s <= kSmall && s < m) return JoinShort(row, m, sub, s, end);
  std::fill(row + m, row + end, kAboveCuts<Cell>);
  if (s >= m) {
    // In place: the sizes so far downwards, so each is read before anything lands on it.
    for (int j = std::min(m, end - 1) - 1; j >= 0; --j) {
      const Cell base = static_cast<Cell>(row[j] - 2);
      Cell* w = row + j + 1;
      const int len = std::min(s, end - j - 1);
      for (int k = 0; k < len; ++k) w[k] = std::min(w[k], static_cast<Cell>(base + sub[k]));
    }
  } else {
    std::copy(row, row + m, old);
    for (int k = 0; k < std::min(s, end - 1); ++k) {
      const Cell base = static_cast<Cell>(sub[k] - 2);
      Cell* w = row + k + 1;
      const int len = std::min(m, end - k - 1);
      for (int j = 0; j < len; ++j) w[j] = std::min(w[j], static_cast<Cell>(base + old[j]));
    }
  }
}

constexpr int kTile = 2048;  // cells of a join's range made at once, to stay in the first cache

// JoinRange's loop, tile by tile of the range: the inner loop runs along a
// stretch of the longer row as long as the tile.
template <class Cell>
TREES_INLINE void JoinRangeRows(Cell* row, const Cell* old, int m, const Cell* sub, int s, int lo,
                                int hi) {
  for (int z = lo; z < hi; ++z) row[z] = z < m ? old[z] : kAboveCuts<Cell>;
  const bool oldShorter = m <= s;
  const Cell* const shorter = oldShorter ? old : sub;
  const Cell* const longer = oldShorter ? sub : old;
  const int h = oldShorter ? m : s, l = oldShorter ? s : m;
  for (int tlo = lo; tlo < hi; tlo += kTile) {
    const int thi = std::min(hi, tlo + kTile);
    for (int i = std::max(0, tlo - l); i <= std::min(h - 1, thi - 2); ++i) {
      const Cell base = static_cast<Cell>(shorter[i] - 2);
      const int from = std::max(tlo, i + 1), to = std::min(thi, i + l + 1);
      for (int z = from; z < to; ++z) {
        row[z] = std::min(row[z], static_cast<Cell>(base + longer[z - i - 1]));
      }
    }
  }
}

template <class Cell>
TREES_INLINE void RaiseRow(Cell* row, int m, Cell lift) {
  for (int k = 1; k <= m; ++k) row[k] = static_cast<Cell>(row[k] + lift);
}

}  // namespace

template <class Cell>
void JoinLeaves(Cell* row, int m, int k, int cap) {
  const int end = std::min(m + k, cap);
  // Size i + 1 takes the least of row[i - j] - j over the j leaves it can
  // take: with key row[i'] + i', the least key over i' in [i - k, i] (and
  // below m), less i.
  if (k >= end - 1) {  // every leaf fits: a running least from size 1
    long long least = row[0];
    for (int i = 0; i < end; ++i) {
      if (i < m) least = std::min(least, static_cast<long long>(row[i]) + i);
      row[i] = static_cast<Cell>(least - i);
    }
    return;
  }
  if (k <= 16) {  // downwards, each size reading only cuts below it, still old
    for (int i = end - 1; i >= 1; --i) {
      long long least = i < m ? row[i] : std::numeric_limits<long long>::max();
      for (int j = std::max(1, i - m + 1); j <= std::min(k, i); ++j) {
        least = std::min(least, static_cast<long long>(row[i - j]) - j);
      }
      row[i] = static_cast<Cell>(least);
    }
    return;
  }
  // A sliding least over the keys, its candidates in a queue.
  std::vector<std::pair<long long, int>> queue;  // (key, i'), keys rising
  queue.reserve(static_cast<std::size_t>(std::min(m, k + 1)));
  std::size_t front = 0;
  for (int i = 0; i < end; ++i) {
    if (i < m) {
      const long long key = static_cast<long long>(row[i]) + i;
      while (queue.size() > front && queue.back().first >= key) queue.pop_back();
      queue.emplace_back(key, i);
    }
    while (queue[front].second < i - k) ++front;
    row[i] = static_cast<Cell>(queue[front].first - i);
  }
}

template <class Cell>
void Join(Cell* row, int m, const Cell* sub, int s, int cap, Cell* spare, bool wide) {
  common::Dispatch(wide, [&]() TREES_INLINE_BODY { JoinRows(row, m, sub, s, cap, spare); });
}

template <class Cell>
void JoinRange(Cell* row, const Cell* old, int m, const Cell* sub, int s, int lo, int hi,
               bool wide) {
  common::Dispatch(wide, [&]() TREES_INLINE_BODY { JoinRangeRows(row, old, m, sub, s, lo, hi); });
}

template <class Cell>
void Raise(Cell* row, int m, Cell lift, bool wide) {
  common::Dispatch(wide, [&]() TREES_INLINE_BODY { RaiseRow(row, m, lift); });
}

template <class Cell>
void LiftJoin(Cell* row, int m, Cell lift, Cell single, const Cell* sub, int s, int cap,
              bool wide) {
  const int end = std::min(m + 1 + s, cap);
  common::Dispatch(wide,
                   [&]() TREES_INLINE_BODY { LiftJoinRows(row, m, lift, single, sub, s, end); });
}

template void Join<std::uint16_t>(std::uint16_t*, int, const std::uint16_t*, int, int,
                                  std::uint16_t*, bool);
template void Join<std::uint32_t>(std::uint32_t*, int, const std::uint32_t*, int, int,
                                  std::uint32_t*, bool);
template void JoinRange<std::uint16_t>(std::uint16_t*, const std::uint16_t*, int,
                                       const std::uint16_t*, int, int, int, bool);
template void JoinRange<std::uint32_t>(std::uint32_t*, const std::uint32_t*, int,
                                       const std::uint32_t*, int, int, int, bool);
template void JoinLeaves<std::uint16_t>(std::uint16_t*, int, int, int);
template void JoinLeaves<std::uint32_t>(std::uint32_t*, int, int, int);
template void Raise<std::uint16_t>(std::uint16_t*, int, std::uint16_t, bool);
template void Raise<std::uint32_t>(std::uint32_t*, int, std::uint32_t, bool);
template void LiftJoin<std::uint16_t>(std::uint16_t*, int, std::uint16_t, std::uint16_t,
                                      const std::uint16_t*, int, int, bool);
template void LiftJoin<std::uint32_t>(std::uint32_t*, int, std::uint32_t, std::uint32_t,
                                      const std::uint32_t*, int, int, bool);

namespace {

// The stack of stretches of MergeUnits, and what it reports to.
template <class Cell>
struct UnitMerge {
  const Tree& tree;
  bool wide;
  std::unique_ptr<Cell[]> cells;  // the stretches, touched only as they reach
  std::unique_ptr<Cell[]> spare;  // room for a copy of a row
  std::size_t sp = 0;             // cells of the stretches in use
  const std::function<void(int, const Cell*)>& done;
};

// The rows of the heavy path from top down; returns the stretch, which
// holds top's row at its start and stays in use.
template <class Cell>
Cell* PathStretch(UnitMerge<Cell>& um, int top) {
  const Tree& tree = um.tree;
  Cell* base = um.cells.get() + um.sp;
  um.sp += static_cast<std::size_t>(nr[top]);
  int d = 0;
  int u = Bottom(ByNode{tree}, top, d);
  Cell* row = base + d;
  row[0] = static_cast<Cell>(Single(u));
  int m = 1;
  if (tree.unit[u] == u) um.done(u, row);
  const ByNode view{tree};
  while (u != top) {
    u = t[u];
    --row;
    const std::size_t mark = um.sp;
    m = Step(
        row, m, u, n + 1, [&](int c) { return PathStretch(um, c); }, [&](int) { um.sp = mark; },
        um.spare.get(), view, um.wide);
    if (tree.unit[u] == u) um.done(u, row);
  }
  return base;
}

}  // namespace

template <class Cell>
void MergeUnits(const Tree& tree, const std::function<void(int, const Cell*)>& done, bool wide) {
  UnitMerge<Cell> um{tree,
                     wide,
                     std::unique_ptr<Cell[]>(new Cell[2 * static_cast<std::size_t>(n) + 2]),
                     std::unique_ptr<Cell[]>(new Cell[static_cast<std::size_t>(n) + 1]),
                     0,
                     done};
  PathStretch(um, 1);
}

template void MergeUnits<std::uint16_t>(const Tree&,
                                        const std::function<void(int, const std::uint16_t*)>&,
                                        bool);
template void MergeUnits<std::uint32_t>(const Tree&,
                                        const std::function<void(int, const std::uint32_t*)>&,
                                        bool);

}  // namespace tulm
