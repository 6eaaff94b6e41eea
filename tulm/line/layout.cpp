// The layout of the tree under node 1 by depth-first position (layout.h), in
// four steps, each a few passes that split their work evenly over the
// threads their region has (a path numbered at random is followed by many
// threads at once, each from its own sample of places along it):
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
// Needs: the parent table and child counts as the reader left them, node 1
// on no cycle of parent links.
// Time: O(n). Memory: kLayoutBytes a node at most besides the parent table
// and child counts; the parent table is given up after step 1. Threads: every pass, on whatever
// team its region gets; the layout is the same on any.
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

constexpr std::uint32_t kEnd = 0;          // no element (element 0 would enter node 0)
constexpr std::uint32_t kSpacing = 128;    // one element in about this many is a sample
constexpr int kWalksAtOnce = 32;           // walks a thread follows at once
constexpr std::size_t kSampleBatch = 1024;  // samples a thread takes at once
constexpr int kPrefetchEntries = 32;       // entries a random read is asked for before it is made
constexpr std::uint32_t kNotReached = 0;   // the size of a node the tour does not reach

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
void ThreadPart(long long count, int b, int threads, long long& lo, long long& hi) {
  lo = count * b / threads;
  hi = count * (b + 1) / threads;
}

// The part [lo, hi) of count things that this thread of its region's team takes.
void MyPart(long long count, long long& lo, long long& hi) {
  ThreadPart(count, omp_get_thread_num(), omp_get_num_threads(), lo, hi);
}

// The bits of a parent number sorted within a bucket: as many as leave
// four buckets a thread or more, from 8 to 16 (a bucket's counts stay in a
// thread's cache).
int LowBits(int threads) {
  int low = 16;
  while (low > 8 && (n >> low) + 1 < 4 * threads) --low;
  return low;
}

// The pairs (parent, child) of step 1 cut into buckets by the parent's high
// bits, each bucket's pairs in child order.
struct Buckets {
  int low = 0;    // bits of a parent number sorted within a bucket
  int count = 0;  // buckets
  std::vector<std::int64_t> start;  // bucket k holds pairs start[k]..start[k + 1] - 1
  // A pair: the parent's low bits << 32 | the child.
  std::vector<std::uint64_t, common::Zeroed<std::uint64_t>> pairs;
};

std::int64_t BucketLength(const Buckets& bk, int k) {
  return bk.start[static_cast<std::size_t>(k) + 1] - bk.start[static_cast<std::size_t>(k)];
}

// The pairs of the parent table in buckets: each thread counts its part of
// the children by bucket, the counts are laid out bucket by bucket, each
// thread's part in turn (so the child order stays), and each thread places
// its part.
Buckets Bucketed(int threads, const common::Table& parent) {
  Buckets bk;
  bk.low = LowBits(threads);
  bk.count = (n >> bk.low) + 1;
  const int low = bk.low, keys = 1 << low, count = bk.count;
  std::vector<std::vector<std::int64_t>> bucket(static_cast<std::size_t>(threads),
                                                std::vector<std::int64_t>(count + 1, 0));
  bk.start.assign(static_cast<std::size_t>(count) + 1, 0);
  bk.pairs.resize(static_cast<std::size_t>(n) + 1);
#pragma omp parallel num_threads(threads)
  {
    long long lo = 0, hi = 0;
    MyPart(n - 1LL, lo, hi);
    lo += 2;
    hi += 2;
    std::vector<std::int64_t>& mine = bucket[static_cast<std::size_t>(omp_get_thread_num())];
    for (long long i = lo; i < hi; ++i) {
      const int p = parent[static_cast<std::size_t>(i)];
      if (p >= 1 && p <= n) ++mine[static_cast<std::size_t>(p >> low)];
    }
#pragma omp barrier
#pragma omp single
    {
      const std::size_t team = static_cast<std::size_t>(omp_get_num_threads());
      std::int64_t put = 0;
      for (int k = 0; k < count; ++k) {
        bk.start[static_cast<std::size_t>(k)] = put;
        for (std::size_t b = 0; b < team; ++b) {
          std::int64_t& c = bucket[b][static_cast<std::size_t>(k)];
          const std::int64_t here = c;
          c = put;
          put += here;
        }
      }
      bk.start[static_cast<std::size_t>(count)] = put;
    }
    for (long long i = lo; i < hi; ++i) {
      const int p = parent[static_cast<std::size_t>(i)];
      if (p >= 1 && p <= n) {
        bk.pairs[static_cast<std::size_t>(mine[static_cast<std::size_t>(p >> low)]++)] =
            static_cast<std::uint64_t>(p & (keys - 1)) << 32 | static_cast<std::uint32_t>(i);
      }
    }
  }
  return bk;
}

// Bucket k sorted by this thread alone, place the room for its keys' counts.
void SortBucket(const Buckets& bk, int k, int* place, common::Table& first, common::Table& child) {
  const int keys = 1 << bk.low;
  std::fill(place, place + keys, 0);
  const std::int64_t from = bk.start[static_cast<std::size_t>(k)],
                     to = bk.start[static_cast<std::size_t>(k) + 1];
  for (std::int64_t j = from; j < to; ++j) ++place[bk.pairs[static_cast<std::size_t>(j)] >> 32];
  const int v0 = k << bk.low, v1 = std::min(n + 1, v0 + keys);
  int put = static_cast<int>(from);
  for (int v = v0; v < v1; ++v) {
    first[static_cast<std::size_t>(v)] = put;
    const int here = place[v - v0];
    place[v - v0] = put;
    put += here;
  }
  for (std::int64_t j = from; j < to; ++j) {
    const std::uint64_t x = bk.pairs[static_cast<std::size_t>(j)];
    child[static_cast<std::size_t>(place[x >> 32]++)] = static_cast<int>(x & 0xffffffffu);
  }
}

// Bucket k, much larger than the others (a star's), sorted by every thread
// of the region: each counts its part of the pairs, the counts are summed
// key by key in thread order (the keys cut among the threads: the sum of
// each thread's keys, summed in turn, then each key's place for each
// thread), and each places its part. counts holds each thread's counts,
// keys apart; sum the threads' sums.
void SortShared(const Buckets& bk, int k, common::Table& counts, std::vector<std::int64_t>& sum,
                common::Table& first, common::Table& child) {
  const int team = omp_get_num_threads(), b = omp_get_thread_num();
  const int keys = 1 << bk.low;
  const auto cell = [&](int thread, long long key) -> int& {
    return counts[static_cast<std::size_t>(thread) * static_cast<std::size_t>(keys) +
                  static_cast<std::size_t>(key)];
  };
  int* place = &cell(b, 0);
  const std::int64_t from = bk.start[static_cast<std::size_t>(k)];
  long long lo = 0, hi = 0;
  MyPart(BucketLength(bk, k), lo, hi);
  std::fill(place, place + keys, 0);
  for (long long j = from + lo; j < from + hi; ++j)
    ++place[bk.pairs[static_cast<std::size_t>(j)] >> 32];
#pragma omp barrier
  long long klo = 0, khi = 0;
  MyPart(keys, klo, khi);
  std::int64_t mineSum = 0;
  for (long long key = klo; key < khi; ++key) {
    for (int u = 0; u < team; ++u) mineSum += cell(u, key);
  }
  sum[static_cast<std::size_t>(b) + 1] = mineSum;
#pragma omp barrier
#pragma omp single
  for (int u = 1; u <= team; ++u)
    sum[static_cast<std::size_t>(u)] += sum[static_cast<std::size_t>(u) - 1];
  std::int64_t put = from + sum[static_cast<std::size_t>(b)];
  const int v0 = k << bk.low;
  for (long long key = klo; key < khi; ++key) {
    const long long v = v0 + key;
    if (v <= n) first[static_cast<std::size_t>(v)] = static_cast<int>(put);
    for (int u = 0; u < team; ++u) {
      const int here = cell(u, key);
      cell(u, key) = static_cast<int>(put);
      put += here;
    }
  }
#pragma omp barrier
  for (long long j = from + lo; j < from + hi; ++j) {
    const std::uint64_t x = bk.pairs[static_cast<std::size_t>(j)];
    child[static_cast<std::size_t>(place[x >> 32]++)] = static_cast<int>(x & 0xffffffffu);
  }
#pragma omp barrier
}

// Step 1: first[v]..first[v + 1] index the children of v in child[], in
// increasing order; node 1 is nobody's child. The pairs in buckets, then
// each bucket sorted by the low bits: a bucket by one thread, or one much
// larger than the others by all of them.
void Lists(int threads, common::Table& parent, common::Table& first, common::Table& child) {
  const Buckets bk = Bucketed(threads, parent);
  common::Table().swap(parent);
  const std::int64_t total = bk.start[static_cast<std::size_t>(bk.count)];
  first.resize(static_cast<std::size_t>(n) + 2);
  child.resize(static_cast<std::size_t>(total) + 1);
  const std::int64_t big = std::max<std::int64_t>(std::int64_t{1} << 14, 2 * total / threads);
  const auto isShared = [&](int k) { return threads > 1 && BucketLength(bk, k) > big; };
  std::vector<int> shared;
  for (int k = 0; k < bk.count; ++k) {
    if (isShared(k)) shared.push_back(k);
  }
  // Each thread's counts, keys apart; fresh zeros, first touched by their thread.
  const std::size_t keys = std::size_t{1} << bk.low;
  common::Table counts(static_cast<std::size_t>(threads) * keys);
  std::vector<std::int64_t> sum(static_cast<std::size_t>(threads) + 1, 0);
#pragma omp parallel num_threads(threads)
  {
    int* place = counts.data() + static_cast<std::size_t>(omp_get_thread_num()) * keys;
#pragma omp for schedule(dynamic, 1)
    for (int k = 0; k < bk.count; ++k) {
      if (!isShared(k)) SortBucket(bk, k, place, first, child);
    }
    for (const int k : shared) SortShared(bk, k, counts, sum, first, child);
  }
  first[static_cast<std::size_t>(n) + 1] = static_cast<int>(total);
}

// Step 2 begins: the successor of every element in the tour.
void Successors(int threads, const common::Table& first, const common::Table& child,
                Elements& succ) {
  succ.resize(2 * (static_cast<std::size_t>(n) + 1));
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int v = 1; v <= n; ++v) {
    const int from = first[static_cast<std::size_t>(v)],
              to = first[static_cast<std::size_t>(v) + 1];
    const std::uint32_t up = 2u * static_cast<std::uint32_t>(v) + 1;
    succ[2 * static_cast<std::size_t>(v)] =
        from < to ? 2u * static_cast<std::uint32_t>(child[static_cast<std::size_t>(from)]) : up;
    for (int k = from; k < to; ++k) {
      if (static_cast<std::size_t>(k) + kPrefetchEntries < child.size()) {
        __builtin_prefetch(
            &succ[2 * static_cast<std::size_t>(
                          child[static_cast<std::size_t>(k) + kPrefetchEntries]) +
                  1],
            1);
      }
      succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(k)]) + 1] =
          k + 1 < to ? 2u * static_cast<std::uint32_t>(child[static_cast<std::size_t>(k) + 1])
                     : up;
    }
  }
  succ[3] = kEnd;  // leaving node 1 ends the tour
}

// The samples of step 2 and what the walks from them find: each sample's
// stretch (the sample and the elements after it up to the next sample), its
// length, the sample after it, and its first rank.
struct SampleWalks {
  std::vector<std::uint32_t> samples;  // in increasing order
  std::vector<std::uint64_t> mark;     // bit e: element e is a sample
  std::vector<std::int64_t> next, length, base;  // by sample index; next -1 for none
};

bool Marked(const SampleWalks& st, std::uint32_t e) {
  return ((st.mark[e >> 6] >> (e & 63)) & 1) != 0;
}

// The index of sample e.
std::int64_t SampleIndex(const SampleWalks& st, std::uint32_t e) {
  return static_cast<std::int64_t>(std::lower_bound(st.samples.begin(), st.samples.end(), e) -
                                   st.samples.begin());
}

// The samples: entering every node that is nobody's child (node 1 and the
// heads of the other lists, whose leaving has no successor) and elements
// chosen by their hash. Each is marked; in increasing order.
void ChooseSamples(int threads, const Elements& succ, SampleWalks& st) {
  const std::size_t elements = succ.size();
  st.mark.assign((elements + 63) / 64, 0);
  std::vector<std::vector<std::uint32_t>> part(static_cast<std::size_t>(threads));
  std::atomic<bool> starved{false};
#pragma omp parallel num_threads(threads)
  common::Keep(starved, [&] {
    long long lo = 0, hi = 0;
    MyPart(static_cast<long long>(st.mark.size()), lo, hi);
    std::vector<std::uint32_t>& mine = part[static_cast<std::size_t>(omp_get_thread_num())];
    for (long long word = lo; word < hi; ++word) {
      std::uint64_t bits = 0;
      for (int j = 0; j < 64; ++j) {
        const std::uint64_t e = static_cast<std::uint64_t>(word) * 64 + static_cast<unsigned>(j);
        if (e < 2 || e >= elements) continue;
        const bool head = (e & 1) == 0 && succ[static_cast<std::size_t>(e) + 1] == kEnd;
        if (head || Mix(static_cast<std::uint32_t>(e)) % kSpacing == 0) {
          bits |= 1ull << j;
          mine.push_back(static_cast<std::uint32_t>(e));
        }
      }
      st.mark[static_cast<std::size_t>(word)] = bits;
    }
  });
  common::ThrowIfStarved(starved);
  st.samples.clear();
  for (const std::vector<std::uint32_t>& p : part)
    st.samples.insert(st.samples.end(), p.begin(), p.end());
}

// Each sample's stretch: its length and the sample after it. A thread
// follows kWalksAtOnce walks at once, a finished walk's lane taking the next
// sample of its batch, so that the lanes stay busy while stretches differ.
void FollowStretches(int threads, const Elements& succ, SampleWalks& st) {
  const std::size_t count = st.samples.size();
  st.next.assign(count, 0);
  st.length.assign(count, 0);
  const std::size_t batches = (count + kSampleBatch - 1) / kSampleBatch;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::size_t batch = 0; batch < batches; ++batch) {
    std::size_t next0 = batch * kSampleBatch;
    const std::size_t stop = std::min(count, next0 + kSampleBatch);
    std::uint32_t at[kWalksAtOnce];
    std::size_t who[kWalksAtOnce];
    std::int64_t len[kWalksAtOnce];
    int lanes = 0;
    for (; lanes < kWalksAtOnce && next0 < stop; ++lanes, ++next0) {
      who[lanes] = next0;
      at[lanes] = succ[st.samples[next0]];
      len[lanes] = 1;
    }
    while (lanes > 0) {
      for (int k = 0; k < lanes; ++k) {
        const std::uint32_t e = at[k];
        if (e != kEnd && !Marked(st, e)) {
          at[k] = succ[e];
          ++len[k];
          continue;
        }
        st.length[who[k]] = len[k];
        st.next[who[k]] = e == kEnd ? -1 : SampleIndex(st, e);
        if (next0 < stop) {  // the lane takes the next sample
          who[k] = next0;
          at[k] = succ[st.samples[next0++]];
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
}

// The stretches' first ranks, in tour order from entering node 1, then the
// others; returns the tour's length, and all the elements ranked.
std::int64_t PlaceStretches(SampleWalks& st, std::int64_t& all) {
  const std::size_t count = st.samples.size();
  st.base.assign(count, -1);
  std::int64_t tour = 0;
  for (std::int64_t j = SampleIndex(st, 2); j >= 0; j = st.next[static_cast<std::size_t>(j)]) {
    st.base[static_cast<std::size_t>(j)] = tour;
    tour += st.length[static_cast<std::size_t>(j)];
  }
  all = tour;
  for (std::size_t j = 0; j < count; ++j) {
    if (st.base[j] < 0) {
      st.base[j] = all;
      all += st.length[j];
    }
  }
  return tour;
}

// The elements in the order of their ranks, by walks as in FollowStretches.
void OrderTour(int threads, const Elements& succ, const SampleWalks& st, Elements& order) {
  const std::size_t count = st.samples.size();
  const std::size_t batches = (count + kSampleBatch - 1) / kSampleBatch;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
  for (std::size_t batch = 0; batch < batches; ++batch) {
    std::size_t next0 = batch * kSampleBatch;
    const std::size_t stop = std::min(count, next0 + kSampleBatch);
    std::uint32_t at[kWalksAtOnce];
    std::int64_t rank[kWalksAtOnce];
    int lanes = 0;
    for (; lanes < kWalksAtOnce && next0 < stop; ++lanes, ++next0) {
      at[lanes] = st.samples[next0];
      rank[lanes] = st.base[next0];
    }
    while (lanes > 0) {
      for (int k = 0; k < lanes; ++k) {
        const std::uint32_t e = at[k], after = succ[e];
        order[static_cast<std::size_t>(rank[k]++)] = e;
        if (after != kEnd && !Marked(st, after)) {
          at[k] = after;
          continue;
        }
        if (next0 < stop) {
          at[k] = st.samples[next0];
          rank[k] = st.base[next0++];
        } else {
          --lanes;
          at[k] = at[lanes];
          rank[k] = rank[lanes];
          --k;
        }
      }
    }
  }
}

// The ranks in place of the successors, from the order: a store a walk
// made as it went would hold its lane's next read back.
void RanksFromOrder(int threads, const Elements& order, Elements& succ) {
  const std::int64_t elements = static_cast<std::int64_t>(order.size());
#pragma omp parallel for num_threads(threads) schedule(static)
  for (std::int64_t r = 0; r < elements; ++r) {
    if (r + kPrefetchEntries < elements)
      __builtin_prefetch(&succ[order[static_cast<std::size_t>(r + kPrefetchEntries)]], 1);
    succ[order[static_cast<std::size_t>(r)]] = static_cast<std::uint32_t>(r);
  }
}

// Step 2 ends: the rank of every element the tour reaches, in place of its
// successor, and the tour in order; elements of other lists get ranks past
// the tour's. Returns the tour's length; cycles tells whether some elements
// no walk reached (nodes on cycles of parent links), whose entries keep
// their successors.
std::int64_t Rank(int threads, Elements& succ, Elements& order, bool& cycles) {
  SampleWalks st;
  ChooseSamples(threads, succ, st);
  FollowStretches(threads, succ, st);
  std::int64_t all = 0;
  const std::int64_t tour = PlaceStretches(st, all);
  cycles = all < static_cast<std::int64_t>(succ.size()) - 2;
  order.resize(static_cast<std::size_t>(all));
  OrderTour(threads, succ, st, order);
  RanksFromOrder(threads, order, succ);
  return tour;
}

// Step 3 begins: sizes in place of the entering ranks (a node's subtree
// spans 2 * size - 1 elements of the tour from entering to leaving it),
// kNotReached for a node the tour does not reach.
void SizesFromRanks(int threads, std::int64_t tour, bool cycles, const Elements& order,
                    Elements& succ) {
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int v = 1; v <= n; ++v) {
    const std::size_t in = 2 * static_cast<std::size_t>(v);
    const std::uint32_t rank = succ[in];
    const bool reached = rank < tour && (!cycles || order[rank] == in);
    succ[in] = reached ? (succ[in + 1] - rank + 1) / 2 : kNotReached;
  }
}

// Step 3 ends: the heavy child, and each child's offset from its parent's
// position, in place of the leaving ranks (node 1's offset 0).
void HeavyAndOffsets(int threads, const common::Table& first, const common::Table& child,
                     Elements& succ) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4096)
  for (int v = 1; v <= n; ++v) {
    const int from = first[static_cast<std::size_t>(v)],
              to = first[static_cast<std::size_t>(v) + 1];
    for (int k = from; k < to && k < from + 4; ++k) {  // the children a few nodes on
      if (static_cast<std::size_t>(k) + kPrefetchEntries < child.size()) {
        __builtin_prefetch(
            &succ[2 * static_cast<std::size_t>(
                          child[static_cast<std::size_t>(k) + kPrefetchEntries])],
            1);
      }
    }
    if (from == to || succ[2 * static_cast<std::size_t>(v)] == kNotReached) continue;
    const auto size = [&](int k) {
      return succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(k)])];
    };
    int heavy = from;
    for (int k = from + 1; k < to; ++k) {
      if (size(k) > size(heavy)) heavy = k;  // the first of equals: the lowest-numbered
    }
    succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(heavy)]) + 1] = 1;
    std::uint32_t offset = 1 + size(heavy);
    for (int k = from; k < to; ++k) {
      if (k == heavy) continue;
      succ[2 * static_cast<std::size_t>(child[static_cast<std::size_t>(k)]) + 1] = offset;
      offset += size(k);
    }
  }
  succ[3] = 0;  // node 1's offset
}

// Step 4 begins: the node at each position. The offsets summed along the
// tour: entering v adds v's, leaving takes it back, so the sum at entering v
// is v's position less 1. Each thread sums its part of the tour, the parts'
// sums are added up in turn, and each thread sums its part again from its
// start.
void Positions(int threads, std::int64_t tour, const Elements& order, const Elements& succ,
               common::Table& at) {
  std::vector<std::int64_t> sum(static_cast<std::size_t>(threads) + 1, 0);
  const auto weight = [&](std::uint32_t e) {
    const std::int64_t w = succ[e | 1];
    return (e & 1) != 0 ? -w : w;
  };
#pragma omp parallel num_threads(threads)
  {
    const int b = omp_get_thread_num();
    long long lo = 0, hi = 0;
    MyPart(tour, lo, hi);
    std::int64_t s = 0;
    for (long long r = lo; r < hi; ++r) {
      if (r + kPrefetchEntries < hi)
        __builtin_prefetch(&succ[order[static_cast<std::size_t>(r + kPrefetchEntries)] | 1]);
      s += weight(order[static_cast<std::size_t>(r)]);
    }
    sum[static_cast<std::size_t>(b) + 1] = s;
#pragma omp barrier
#pragma omp single
    for (int k = 1; k <= omp_get_num_threads(); ++k)
      sum[static_cast<std::size_t>(k)] += sum[static_cast<std::size_t>(k) - 1];
    s = sum[static_cast<std::size_t>(b)];
    for (long long r = lo; r < hi; ++r) {
      if (r + kPrefetchEntries < hi)
        __builtin_prefetch(&succ[order[static_cast<std::size_t>(r + kPrefetchEntries)] | 1]);
      const std::uint32_t e = order[static_cast<std::size_t>(r)];
      s += weight(e);
      if ((e & 1) == 0) at[static_cast<std::size_t>(s + 1)] = static_cast<int>(e >> 1);
    }
  }
}

// Step 4 ends: each position's subtree size and single cut, the largest
// single cut and their sum.
void ByPosition(int threads, const Elements& succ, const common::Table& counts, Layout& lay) {
  lay.size.resize(static_cast<std::size_t>(lay.reached) + 1);
  lay.single.resize(static_cast<std::size_t>(lay.reached) + 1);
  long long most = 0, all = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(max : most) reduction(+ : all)
  for (int p = 1; p <= lay.reached; ++p) {
    if (p + kPrefetchEntries <= lay.reached) {
      const std::size_t w =
          static_cast<std::size_t>(lay.at[static_cast<std::size_t>(p + kPrefetchEntries)]);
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
  SizesFromRanks(threads, tour, cycles, order, succ);
  HeavyAndOffsets(threads, first, child, succ);
  common::Table().swap(first);
  common::Table().swap(child);
  lay.at.resize(static_cast<std::size_t>(lay.reached) + 1);
  Positions(threads, tour, order, succ, lay.at);
  Elements().swap(order);
  ByPosition(threads, succ, counts, lay);
  return lay;
}

}  // namespace tulm
