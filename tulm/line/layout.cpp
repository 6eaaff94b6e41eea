// The layout in four steps, each a few passes that split their work evenly
// over the team (a path numbered at random is followed by many threads at
// once, each from its own sample of places along it):
// 1. Child lists in increasing order, by a radix sort of the parent
//    entries on their high bits, then a count sort in each bucket.
// 2. An Euler tour of the tree under node 1 (element 2v enters v, 2v + 1
//    leaves it), ranked by list ranking: walks from sampled elements, many
//    interleaved on each thread, find each sample's stretch; one thread adds
//    the stretches up in tour order; walks again put the tour in order, and
//    a pass over it gives every element its rank.
// 3. Subtree sizes from the ranks, the heavy child, and the offset of each
//    child's position from its parent's.
// 4. Positions: the offsets summed along the tour (+ entering, - leaving), in
//    blocks added up once, then the by-position tables.
// Memory: 28 bytes a node at most besides the child counts; the parent table
// is given up after step 1.
#include "tulm/line/layout.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/tasks.h"
#include "tulm/tree/tables.h"

namespace tulm {

namespace {

using Elements = std::vector<std::uint32_t, common::Zeroed<std::uint32_t>>;

constexpr std::uint32_t kEnd = 0;        // no element (element 0 would enter node 0)
constexpr std::uint32_t kSpacing = 128;  // one element in about this many is a sample
constexpr int kLanes = 32;               // walks a thread follows at once
constexpr std::size_t kBlock = 1024;     // samples a thread takes at once
constexpr int kAhead = 32;               // entries a random read is asked for before it is made

// A hash that spreads element numbers, for choosing samples by number.
std::uint32_t Mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// The part [lo, hi) of count things that thread b of threads takes.
void Share(long long count, int b, int threads, long long& lo, long long& hi) {
  lo = count * b / threads;
  hi = count * (b + 1) / threads;
}

// The bits of a parent number sorted within a bucket: as many as leave
// four buckets a thread or more, from 8 to 16 (a bucket's counts stay in a
// thread's cache).
int LowBits(int threads) {
  int low = 16;
  while (low > 8 && (n >> low) + 1 < 4 * threads) --low;
  return low;
}

// Step 1: first[v]..first[v + 1] index the children of v in child[], in
// increasing order; node 1 is nobody's child. Pairs (parent, child) are
// cut into buckets by the parent's high bits, in child order, then each
// bucket is sorted by the low bits: a bucket by one thread, or one much
// larger than the others (a star's) by all of them, each counting its
// part, the counts summed key by key in thread order.
void Lists(int threads, common::Table& parent, common::Table& first, common::Table& child) {
  const int low = LowBits(threads);
  const int keys = 1 << low;
  const int buckets = (n >> low) + 1;
  std::vector<std::vector<std::int64_t>> bucket(static_cast<std::size_t>(threads),
                                                std::vector<std::int64_t>(buckets + 1, 0));
  std::vector<std::int64_t> start(static_cast<std::size_t>(buckets) + 1, 0);
  std::vector<std::uint64_t, common::Zeroed<std::uint64_t>> pairs(static_cast<std::size_t>(n) + 1);
#pragma omp parallel num_threads(threads)
  {
    const int b = omp_get_thread_num();
    long long lo = 0, hi = 0;
    Share(n - 1LL, b, threads, lo, hi);
    lo += 2;
    hi += 2;
    std::vector<std::int64_t>& mine = bucket[static_cast<std::size_t>(b)];
    for (long long i = lo; i < hi; ++i) {
      const int p = parent[static_cast<std::size_t>(i)];
      if (p >= 1 && p <= n) ++mine[static_cast<std::size_t>(p >> low)];
    }
#pragma omp barrier
#pragma omp single
    {
      std::int64_t at = 0;  // bucket by bucket, each thread's part in turn: the order stays
      for (int k = 0; k < buckets; ++k) {
        start[static_cast<std::size_t>(k)] = at;
        for (std::vector<std::int64_t>& c : bucket) {
          const std::int64_t here = c[static_cast<std::size_t>(k)];
          c[static_cast<std::size_t>(k)] = at;
          at += here;
        }
      }
      start[static_cast<std::size_t>(buckets)] = at;
    }
    for (long long i = lo; i < hi; ++i) {
      const int p = parent[static_cast<std::size_t>(i)];
      if (p >= 1 && p <= n) {
        pairs[static_cast<std::size_t>(mine[static_cast<std::size_t>(p >> low)]++)] =
            static_cast<std::uint64_t>(p & (keys - 1)) << 32 | static_cast<std::uint32_t>(i);
      }
    }
  }
  common::Table().swap(parent);
  const std::int64_t total = start[static_cast<std::size_t>(buckets)];
  first.resize(static_cast<std::size_t>(n) + 2);
  child.resize(static_cast<std::size_t>(total) + 1);
  const std::int64_t big = std::max<std::int64_t>(std::int64_t{1} << 14, 2 * total / threads);
  auto length = [&](int k) {
    return start[static_cast<std::size_t>(k) + 1] - start[static_cast<std::size_t>(k)];
  };
  std::vector<int> shared;
  for (int k = 0; k < buckets; ++k) {
    if (threads > 1 && length(k) > big) shared.push_back(k);
  }
  // Each thread's counts, keys apart; fresh zeros, first touched by their thread.
  common::Table counts(static_cast<std::size_t>(threads) * static_cast<std::size_t>(keys));
  std::vector<std::int64_t> sum(static_cast<std::size_t>(threads) + 1, 0);
#pragma omp parallel num_threads(threads)
  {
    const int b = omp_get_thread_num();
    int* at = counts.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(keys);
    auto count = [&](int k) { return at[k]; };
#pragma omp for schedule(dynamic, 1)
    for (int k = 0; k < buckets; ++k) {
      if (threads > 1 && length(k) > big) continue;
      std::fill(at, at + keys, 0);
      const std::int64_t a = start[static_cast<std::size_t>(k)],
                         e = start[static_cast<std::size_t>(k) + 1];
      for (std::int64_t j = a; j < e; ++j) ++at[pairs[static_cast<std::size_t>(j)] >> 32];
      const int v0 = k << low, v1 = std::min(n + 1, v0 + keys);
      int put = static_cast<int>(a);
      for (int v = v0; v < v1; ++v) {
        first[static_cast<std::size_t>(v)] = put;
        const int here = count(v - v0);
        at[v - v0] = put;
        put += here;
      }
      for (std::int64_t j = a; j < e; ++j) {
        const std::uint64_t x = pairs[static_cast<std::size_t>(j)];
        child[static_cast<std::size_t>(at[x >> 32]++)] = static_cast<int>(x & 0xffffffffu);
      }
    }
    for (const int k : shared) {
      const std::int64_t a = start[static_cast<std::size_t>(k)];
      long long lo = 0, hi = 0;
      Share(length(k), b, threads, lo, hi);
      std::fill(at, at + keys, 0);
      for (long long j = a + lo; j < a + hi; ++j) ++at[pairs[static_cast<std::size_t>(j)] >> 32];
#pragma omp barrier
      // Keys cut among the threads: the sum of each thread's keys, summed in
      // turn, then each key's place for each thread.
      long long klo = 0, khi = 0;
      Share(keys, b, threads, klo, khi);
      auto cell = [&](int t, long long key) -> int& {
        return counts[static_cast<std::size_t>(t) * static_cast<std::size_t>(keys) +
                      static_cast<std::size_t>(key)];
      };
      std::int64_t mineSum = 0;
      for (long long key = klo; key < khi; ++key) {
        for (int t = 0; t < threads; ++t) mineSum += cell(t, key);
      }
      sum[static_cast<std::size_t>(b) + 1] = mineSum;
#pragma omp barrier
#pragma omp single
      for (int t = 1; t <= threads; ++t)
        sum[static_cast<std::size_t>(t)] += sum[static_cast<std::size_t>(t) - 1];
      std::int64_t put = a + sum[static_cast<std::size_t>(b)];
      const int v0 = k << low;
      for (long long key = klo; key < khi; ++key) {
        const long long v = v0 + key;
        if (v <= n) first[static_cast<std::size_t>(v)] = static_cast<int>(put);
        for (int t = 0; t < threads; ++t) {
          const int here = cell(t, key);
          cell(t, key) = static_cast<int>(put);
          put += here;
        }
      }
#pragma omp barrier
      for (long long j = a + lo; j < a + hi; ++j) {
        const std::uint64_t x = pairs[static_cast<std::size_t>(j)];
        child[static_cast<std::size_t>(at[x >> 32]++)] = static_cast<int>(x & 0xffffffffu);
      }
#pragma omp barrier
    }
  }
  first[static_cast<std::size_t>(n) + 1] = static_cast<int>(total);
}

// Step 2 begins: the successor of every element in the tour.
void Successors(int threads, const common::Table& first, const common::Table& child,
                Elements& succ) {
  succ.resize(2 * (static_cast<std::size_t>(n) + 1));
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int v = 1; v <= n; ++v) {
    const int a = first[static_cast<std::size_t>(v)], e = first[static_cast<std::size_t>(v) + 1];
    const std::uint32_t up = 2u * static_cast<std::uint32_t>(v) + 1;
    succ[2 * static_cast<std::size_t>(v)] =
        a < e ? 2u * static_cast<std::uint32_t>(child[static_cast<std::size_t>(a)]) : up;
    for (int k = a; k < e; ++k) {
      if (static_cast<std::size_t>(k) + kAhead < child.size()) {
        __builtin_prefetch(
            &succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(k) + kAhead]) + 1],
            1);
      }
      succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(k)]) + 1] =
          k + 1 < e ? 2u * static_cast<std::uint32_t>(child[static_cast<std::size_t>(k) + 1]) : up;
    }
  }
  succ[3] = kEnd;  // leaving node 1 ends the tour
}

// The samples: entering every node that is nobody's child (node 1 and the
// heads of the other lists, whose leaving has no successor) and elements
// chosen by their hash. Each is marked in mark; in increasing order.
std::vector<std::uint32_t> Samples(int threads, const Elements& succ,
                                   std::vector<std::uint64_t>& mark) {
  const std::size_t elements = succ.size();
  mark.assign((elements + 63) / 64, 0);
  std::vector<std::vector<std::uint32_t>> part(static_cast<std::size_t>(threads));
  std::atomic<bool> starved{false};
#pragma omp parallel num_threads(threads)
  common::Keep(starved, [&] {
    const int b = omp_get_thread_num();
    long long lo = 0, hi = 0;
    Share(static_cast<long long>(mark.size()), b, threads, lo, hi);
    for (long long w = lo; w < hi; ++w) {
      std::uint64_t bits = 0;
      for (int j = 0; j < 64; ++j) {
        const std::uint64_t e = static_cast<std::uint64_t>(w) * 64 + static_cast<unsigned>(j);
        if (e < 2 || e >= elements) continue;
        const bool head = (e & 1) == 0 && succ[static_cast<std::size_t>(e) + 1] == kEnd;
        if (head || Mix(static_cast<std::uint32_t>(e)) % kSpacing == 0) {
          bits |= 1ull << j;
          part[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(e));
        }
      }
      mark[static_cast<std::size_t>(w)] = bits;
    }
  });
  common::ThrowIfStarved(starved);
  std::vector<std::uint32_t> samples;
  for (const std::vector<std::uint32_t>& p : part)
    samples.insert(samples.end(), p.begin(), p.end());
  return samples;
}

// Step 2 ends: the rank of every element the tour reaches, in place of its
// successor, and the tour in order; elements of other lists get ranks past
// the tour's. Returns the tour's length; cycles tells whether some elements
// no walk reached (nodes on cycles of parent links), whose entries keep
// their successors.
std::int64_t Rank(int threads, Elements& succ, Elements& order, bool& cycles) {
  std::vector<std::uint64_t> mark;
  const std::vector<std::uint32_t> samples = Samples(threads, succ, mark);
  const std::size_t count = samples.size();
  auto marked = [&](std::uint32_t e) { return ((mark[e >> 6] >> (e & 63)) & 1) != 0; };
  auto index = [&](std::uint32_t e) {
    return static_cast<std::int64_t>(std::lower_bound(samples.begin(), samples.end(), e) -
                                     samples.begin());
  };
  std::vector<std::int64_t> next(count), length(count), base(count, -1);
  // Each sample's stretch: its length and the sample after it. A thread
  // follows kLanes walks at once, a finished walk's lane taking the next
  // sample of its block, so that the lanes stay busy while stretches differ.
  const std::size_t blocks = (count + kBlock - 1) / kBlock;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::size_t blk = 0; blk < blocks; ++blk) {
    std::size_t next0 = blk * kBlock;
    const std::size_t stop = std::min(count, next0 + kBlock);
    std::uint32_t at[kLanes];
    std::size_t who[kLanes];
    std::int64_t len[kLanes];
    int lanes = 0;
    for (; lanes < kLanes && next0 < stop; ++lanes, ++next0) {
      who[lanes] = next0;
      at[lanes] = succ[samples[next0]];
      len[lanes] = 1;
    }
    while (lanes > 0) {
      for (int k = 0; k < lanes; ++k) {
        const std::uint32_t e = at[k];
        if (e != kEnd && !marked(e)) {
          at[k] = succ[e];
          ++len[k];
          continue;
        }
        length[who[k]] = len[k];
        next[who[k]] = e == kEnd ? -1 : index(e);
        if (next0 < stop) {  // the lane takes the next sample
          who[k] = next0;
          at[k] = succ[samples[next0++]];
          len[k] = 1;
        } else {  // the last lane moves into this one
          --lanes;
          who[k] = who[lanes];
          at[k] = at[lanes];
          len[k] = len[lanes];
          --k;
        }
      }
    }
  }
  // The stretches in tour order from entering node 1, then the others.
  std::int64_t tour = 0;
  for (std::int64_t j = index(2); j >= 0; j = next[static_cast<std::size_t>(j)]) {
    base[static_cast<std::size_t>(j)] = tour;
    tour += length[static_cast<std::size_t>(j)];
  }
  std::int64_t all = tour;
  for (std::size_t j = 0; j < count; ++j) {
    if (base[j] < 0) {
      base[j] = all;
      all += length[j];
    }
  }
  cycles = all < static_cast<std::int64_t>(succ.size()) - 2;
  order.resize(static_cast<std::size_t>(all));
  // The ranks, and the order, by walks as above.
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::size_t blk = 0; blk < blocks; ++blk) {
    std::size_t next0 = blk * kBlock;
    const std::size_t stop = std::min(count, next0 + kBlock);
    std::uint32_t at[kLanes];
    std::int64_t r[kLanes];
    int lanes = 0;
    for (; lanes < kLanes && next0 < stop; ++lanes, ++next0) {
      at[lanes] = samples[next0];
      r[lanes] = base[next0];
    }
    while (lanes > 0) {
      for (int k = 0; k < lanes; ++k) {
        const std::uint32_t e = at[k], after = succ[e];
        order[static_cast<std::size_t>(r[k]++)] = e;
        if (after != kEnd && !marked(after)) {
          at[k] = after;
          continue;
        }
        if (next0 < stop) {
          at[k] = samples[next0];
          r[k] = base[next0++];
        } else {
          --lanes;
          at[k] = at[lanes];
          r[k] = r[lanes];
          --k;
        }
      }
    }
  }
  // The ranks in place of the successors, from the order: a store a walk
  // made as it went would hold its lane's next read back.
  const std::int64_t elements = static_cast<std::int64_t>(order.size());
#pragma omp parallel for num_threads(threads) schedule(static)
  for (std::int64_t r = 0; r < elements; ++r) {
    if (r + kAhead < elements)
      __builtin_prefetch(&succ[order[static_cast<std::size_t>(r + kAhead)]], 1);
    succ[order[static_cast<std::size_t>(r)]] = static_cast<std::uint32_t>(r);
  }
  return tour;
}

}  // namespace

Layout Lay(common::Table parent, const common::Table& counts, common::Team& team, int alone) {
  const int threads = n >= alone ? common::TeamSize(team) : 1;
  Layout lay;
  common::Table first, child;
  Lists(threads, parent, first, child);
  Elements succ, order;
  Successors(threads, first, child, succ);
  bool cycles = false;
  const std::int64_t tour = Rank(threads, succ, order, cycles);
  lay.reached = static_cast<int>(tour / 2);
  lay.light = static_cast<int>(std::log2(lay.reached + 1.0)) + 1;
  // Step 3. Sizes in place of the entering ranks: a node's subtree spans
  // 2 * size - 1 elements of the tour from entering to leaving it.
  const std::uint32_t kOut = 0;  // the size of a node the tour does not reach
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int v = 1; v <= n; ++v) {
    const std::size_t in = 2 * static_cast<std::size_t>(v);
    const std::uint32_t rank = succ[in];
    const bool reached = rank < tour && (!cycles || order[rank] == in);
    succ[in] = reached ? (succ[in + 1] - rank + 1) / 2 : kOut;
  }
  // The heavy child, and each child's offset from its parent's position, in
  // place of the leaving ranks.
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4096)
  for (int v = 1; v <= n; ++v) {
    const int a = first[static_cast<std::size_t>(v)], e = first[static_cast<std::size_t>(v) + 1];
    for (int k = a; k < e && k < a + 4; ++k) {  // the children a few nodes on
      if (static_cast<std::size_t>(k) + kAhead < child.size()) {
        __builtin_prefetch(
            &succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(k) + kAhead])], 1);
      }
    }
    if (a == e || succ[2 * static_cast<std::size_t>(v)] == kOut) continue;
    auto size = [&](int k) {
      return succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(k)])];
    };
    int heavy = a;
    for (int k = a + 1; k < e; ++k) {
      if (size(k) > size(heavy)) heavy = k;  // the first of equals: the lowest-numbered
    }
    succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(heavy)]) + 1] = 1;
    std::uint32_t offset = 1 + size(heavy);
    for (int k = a; k < e; ++k) {
      if (k == heavy) continue;
      succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(k)]) + 1] = offset;
      offset += size(k);
    }
  }
  succ[3] = 0;  // node 1's offset
  common::Table().swap(first);
  common::Table().swap(child);
  // Step 4. The offsets summed along the tour: entering v adds v's, leaving
  // takes it back, so the sum at entering v is v's position less 1.
  lay.at.resize(static_cast<std::size_t>(lay.reached) + 1);
  std::vector<std::int64_t> sum(static_cast<std::size_t>(threads) + 1, 0);
  auto weight = [&](std::uint32_t e) {
    const std::int64_t w = succ[e | 1];
    return (e & 1) != 0 ? -w : w;
  };
#pragma omp parallel num_threads(threads)
  {
    const int b = omp_get_thread_num();
    long long lo = 0, hi = 0;
    Share(tour, b, threads, lo, hi);
    std::int64_t s = 0;
    for (long long r = lo; r < hi; ++r) {
      if (r + kAhead < hi)
        __builtin_prefetch(&succ[order[static_cast<std::size_t>(r + kAhead)] | 1]);
      s += weight(order[static_cast<std::size_t>(r)]);
    }
    sum[static_cast<std::size_t>(b) + 1] = s;
#pragma omp barrier
#pragma omp single
    for (int k = 1; k <= threads; ++k)
      sum[static_cast<std::size_t>(k)] += sum[static_cast<std::size_t>(k) - 1];
    s = sum[static_cast<std::size_t>(b)];
    for (long long r = lo; r < hi; ++r) {
      if (r + kAhead < hi)
        __builtin_prefetch(&succ[order[static_cast<std::size_t>(r + kAhead)] | 1]);
      const std::uint32_t e = order[static_cast<std::size_t>(r)];
      s += weight(e);
      if ((e & 1) == 0) lay.at[static_cast<std::size_t>(s + 1)] = static_cast<int>(e >> 1);
    }
  }
  Elements().swap(order);
  lay.size.resize(static_cast<std::size_t>(lay.reached) + 1);
  lay.single.resize(static_cast<std::size_t>(lay.reached) + 1);
  long long most = 0, all = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(max : most) reduction(+ : all)
  for (int p = 1; p <= lay.reached; ++p) {
    if (p + kAhead <= lay.reached) {
      const std::size_t w = static_cast<std::size_t>(lay.at[static_cast<std::size_t>(p + kAhead)]);
      __builtin_prefetch(&succ[2 * w]);
      __builtin_prefetch(&counts[w]);
    }
    const int v = lay.at[static_cast<std::size_t>(p)];
    const int single = counts[static_cast<std::size_t>(v)] + (v != 1 ? 1 : 0);
    lay.size[static_cast<std::size_t>(p)] = static_cast<int>(succ[2 * static_cast<std::size_t>(v)]);
    lay.single[static_cast<std::size_t>(p)] = single;
    most = std::max<long long>(most, single);
    all += single;
  }
  lay.mostSingle = most;
  lay.allSingle = all;
  return lay;
}

}  // namespace tulm
