// Rec by blocks of labels, as docs/design.md tells. A row is 16 lanes of L
// labels: label k0 + s * L + i at cell i * 16 + s, so one vector add a step
// moves all 16 lanes' running sums on. While a row gathers its factors, 0
// stands for "no factor yet" (a product of non-zero residues modulo a prime
// is never 0). Only the route is made by recursion, into light children. On
// threads, blocks sweep the route as a wavefront: block i + 1 takes from block
// i only each node's carry, and waits for it only where it adds it.
// Needs: DF run. Time: O(K * N) label steps. Memory: label.h's.
// Threads: the wavefront takes blocks on whichever threads the team has.
#include "quellar/label.h"

#include <omp.h>
#include <sched.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cpu.h"
#include "common/progress.h"

namespace quellar {

namespace {

using Cell = std::uint16_t;
constexpr int W = 16;  // labels side by side in a row: one 256-bit vector of cells

constexpr std::uint32_t kPrime = MOD;
constexpr Cell Inverse() {  // kPrime^-1 modulo 2^16, by Newton's iteration
  Cell x = static_cast<Cell>(kPrime);
  for (int i = 0; i < 4; ++i) x = static_cast<Cell>(x * (2 - kPrime * x));
  return x;
}
constexpr Cell PINV = Inverse();
constexpr Cell ONE = static_cast<Cell>((1u << 16) % kPrime);  // 1 as a residue
constexpr Cell R2 = static_cast<Cell>(static_cast<std::uint64_t>(ONE) * ONE % kPrime);  // 2^32
static_assert(static_cast<Cell>(kPrime * PINV) == 1, "PINV inverts the prime modulo 2^16");
static_assert(2 * kPrime < (1u << 16), "a sum of two residues fits a cell");

// Below this many label steps (labels times finished nodes) the count stays
// on the calling thread: waking the team and filling the wavefront would
// cost about as much as it saves.
constexpr double kAlone = 1 << 23;
// Finished nodes a thread, at least: a block runs some tens of nodes behind
// the one before it, and with fewer nodes the blocks would mostly wait.
constexpr int kLag = 64;
constexpr std::size_t kApart = 64;  // cells between the carries and each thread's rows
constexpr int kSpins = 1 << 11;     // pauses a waiter spins before it sleeps

// a * b / 2^16 modulo the prime, for a, b in 0..MOD-1; the result is in 0..MOD-1.
TREES_INLINE Cell Mul(Cell a, Cell b) {
  std::uint32_t t = static_cast<std::uint32_t>(a) * b;
  Cell m = static_cast<Cell>(t * PINV);  // m * kPrime = t modulo 2^16
  Cell hi = static_cast<Cell>(t >> 16);
  Cell mh = static_cast<Cell>((static_cast<std::uint32_t>(m) * kPrime) >> 16);
  Cell x = static_cast<Cell>(hi - mh);  // (t - m * kPrime) / 2^16, in -kPrime+1..kPrime-1
  Cell y = static_cast<Cell>(x + kPrime);
  return x < y ? x : y;
}

TREES_INLINE Cell Add(Cell a, Cell b) {
  Cell x = static_cast<Cell>(a + b);
  Cell y = static_cast<Cell>(x - kPrime);
  return x < y ? x : y;
}

Cell ToResidue(std::int64_t x) { return Mul(static_cast<Cell>(x % kPrime), R2); }
int FromResidue(Cell x) { return Mul(x, 1); }

// The steps of a block's sweep (Route::ev).
enum : std::int8_t {
  kOpen,    // a fresh row, for a node with no inner child
  kFold,    // the top row folded into the one below, and dropped
  kFinish,  // the next node of Route::fin finished: its leaves, its height, its running sums
};

// A node the sweep finishes, in the order it does: its number, its leaf
// children and its height.
struct Fin {
  int node;
  int leaves;
  int high;
};

static_assert(sizeof(Fin) == 12, "kNodeBytes counts 12 bytes a finished node");

// The order of a block's steps, made once; a sweep reads it front to back,
// and the carries in the same order.
struct Route {
  std::vector<std::int8_t> ev;
  std::vector<Fin> fin;
  int rows = 0;  // rows alive at most
};

void MakeRoute(const Tree& tree, int v, int depth, Route& route) {
  if (depth + 1 > route.rows) route.rows = depth + 1;
  int u = v;
  while (tree.hv[u] != 0) u = tree.hv[u];
  route.ev.push_back(kOpen);
  for (;;) {
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
      if (tree.kid[c] != 0 && c != tree.hv[u]) {
        MakeRoute(tree, c, depth + 1, route);
        route.ev.push_back(kFold);
      }
    }
    route.fin.push_back(Fin{u, tree.lv[u], nnod[u]});
    route.ev.push_back(kFinish);
    if (u == v) return;
    u = T[u];
  }
}

// One block of labels k0 .. k0 + 16 * L - 1.
struct LabelBlock {
  int L;            // labels per lane
  std::int64_t k0;  // first label
  int stop;         // the offset whose running sum each node keeps (16 * L: the end)
  Cell* pool;       // rows of 16 * L cells: the alive ones, then leaf, power
  Cell* Row(int i) const { return pool + static_cast<std::size_t>(i) * W * L; }
};

TREES_INLINE void Fold(Cell* s, const Cell* g, int n) {
  for (int i = 0; i < n; ++i) {
    Cell a = s[i], b = g[i];
    Cell m = Mul(a, b);
    s[i] = b == 0 ? a : a == 0 ? b : m;
  }
}

TREES_INLINE void Square(Cell* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = Mul(d[i], d[i]);
}

TREES_INLINE void Times(Cell* d, const Cell* f, int n) {
  for (int i = 0; i < n; ++i) d[i] = Mul(d[i], f[i]);
}

// d = f^e, e >= 2.
TREES_INLINE void Power(Cell* d, const Cell* f, int e, int n) {
  const int top = 31 - __builtin_clz(static_cast<unsigned>(e));
  std::memcpy(d, f, sizeof(Cell) * n);
  for (int b = top - 1; b >= 0; --b) {
    Square(d, n);
    if (e >> b & 1) Times(d, f, n);
  }
}

// The running sum of a leaf below each label: k - 1.
TREES_INLINE void Leaves(const LabelBlock& b, Cell* r) {
  for (int s = 0; s < W; ++s) r[s] = ToResidue(b.k0 - 1 + static_cast<std::int64_t>(s) * b.L);
  for (int j = W; j < W * b.L; ++j) r[j] = Add(r[j - W], ONE);
}

// One step of a row: the 16 lanes' cells in one vector.
typedef std::int16_t Lanes __attribute__((vector_size(2 * W)));

// Clears lanes 0..lanes-1 in steps from..to-1: one AND a step.
TREES_INLINE void ClearLanes(Cell* r, int from, int to, int lanes) {
  const Lanes index = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const Lanes keep = index >= static_cast<std::int16_t>(lanes);  // all ones where kept
  for (int i = from; i < to; ++i) {
    Lanes v;
    std::memcpy(&v, r + i * W, sizeof v);
    v &= keep;
    std::memcpy(r + i * W, &v, sizeof v);
  }
}

// Labels up to h cannot go to the node: their entries are 0. Those are the
// offsets below z, label k0 + s * L + i being at step i of lane s: with
// z - 1 = q * L + rest, the first q + 1 lanes in steps up to rest, the first
// q in the steps after.
TREES_INLINE void Clip(const LabelBlock& b, Cell* r, int h) {
  if (h < b.k0) return;
  const std::int64_t z = h - b.k0 + 1;
  if (z >= W * b.L) {
    std::memset(r, 0, sizeof(Cell) * W * b.L);
    return;
  }
  const int q = static_cast<int>((z - 1) / b.L);  // below 16
  const int rest = static_cast<int>((z - 1) % b.L);
  ClearLanes(r, 0, rest + 1, q + 1);
  if (q > 0) ClearLanes(r, rest + 1, b.L, q);
}

// Entries to running sums: r[label] becomes the carry plus the entries of
// the labels before it. Returns the running sum at offset stop. The loops are
// written so that the compiler keeps each step of 16 lanes in one vector.
// Only joining the lanes needs the carry, read once wait() has returned.
template <class Wait>
TREES_INLINE Cell Sums(const LabelBlock& b, Cell* r, const Cell& held, Wait&& wait) {
  const int n = W * b.L;
  for (int j = W; j < n; ++j) r[j] = Add(r[j], r[j - W]);  // each lane's sums so far
  wait();
  Cell carry = held;
  Cell base[W];  // what comes before each lane: the carry and the lanes below
  for (int s = 0; s < W; ++s) {
    base[s] = carry;
    carry = Add(carry, r[n - W + s]);
  }
  for (int i = b.L - 1; i >= 1; --i) {  // one step along, so that each sum leaves its own entry out
    for (int s = 0; s < W; ++s) r[i * W + s] = Add(r[(i - 1) * W + s], base[s]);
  }
  for (int s = 0; s < W; ++s) r[s] = base[s];
  if (b.stop == n) return carry;
  return r[(b.stop % b.L) * W + b.stop / b.L];
}

// One block's sweep over the route, carry[f] in and out at fin[f]. before(f)
// returns once the block before has finished fin[f], after(f) tells that
// this one has.
template <class Before, class After>
TREES_INLINE void SweepBlock(const LabelBlock& b, const Route& route, Cell* carry, Before&& before,
                             After&& after) {
  const int n = W * b.L;
  Cell* leaf = b.Row(route.rows);
  Cell* power = b.Row(route.rows + 1);
  Leaves(b, leaf);
  int top = -1;
  int f = 0;
  for (std::int8_t e : route.ev) {
    if (e == kOpen) {
      std::memset(b.Row(++top), 0, sizeof(Cell) * n);
    } else if (e == kFold) {
      Fold(b.Row(top - 1), b.Row(top), n);
      --top;
    } else {
      const Fin& x = route.fin[static_cast<std::size_t>(f)];
      Cell* r = b.Row(top);
      if (x.leaves == 1) {
        Fold(r, leaf, n);
      } else if (x.leaves > 1) {
        Power(power, leaf, x.leaves, n);
        Fold(r, power, n);
      }
      Clip(b, r, x.high);
      carry[f] = Sums(b, r, carry[f], [&]() TREES_INLINE_BODY { before(f); });
      after(f);
      ++f;
    }
  }
}

// How far a block has come: block i has finished fin[f] once at >= i * nf +
// f + 1, so the value only grows, whichever block holds the mark. Blocks i
// and i + R share one, R being one more than the threads: a block ends only
// after the one before it (its root waits for that root's carry), so when
// block i + R is taken the blocks under way all come after i + 1, and i and
// i + 1, the one block that reads i's mark, are over. Each on lines of its
// own. A waiter that has spun long enough sleeps on word (leaving its core
// to a thread that may need it), and the writer wakes it.
struct alignas(128) Mark {
  std::atomic<std::int64_t> at{0};
  std::atomic<int> sleepers{0};
  std::atomic<std::uint32_t> word{0};  // moves on at each wake
};

// A thread's speed in its last block: steps of 16 labels a second of its own
// work, waits left out; 0 before its first.
struct alignas(64) Speed {
  std::atomic<double> rate{0};
};

// Sleeps while word holds was (returns at once when it has moved on).
void Sleep(std::atomic<std::uint32_t>& word, std::uint32_t was) {
#ifdef __linux__
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, was, nullptr,
          nullptr, 0);
#else
  (void)word;
  (void)was;
  sched_yield();
#endif
}

void Wake(std::atomic<std::uint32_t>& word) {
#ifdef __linux__
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
#else
  (void)word;
#endif
}

// Returns once m.at >= need, with seen the value it read; adds the seconds
// it waited to waited. The sleeper's count and the writer's mark pair as
// seq_cst: either the writer sees the sleeper, or the sleeper the mark.
void AwaitMark(Mark& m, std::int64_t need, std::int64_t& seen, double& waited) {
  const double start = common::Clock();
  for (int round = 0;; ++round) {
    seen = m.at.load(std::memory_order_acquire);
    if (seen >= need) break;
    if (round < kSpins) {
#if TREES_GCC_X86
      __builtin_ia32_pause();
#endif
      continue;
    }
    const std::uint32_t was = m.word.load(std::memory_order_seq_cst);
    m.sleepers.fetch_add(1, std::memory_order_seq_cst);
    seen = m.at.load(std::memory_order_seq_cst);
    if (seen < need) Sleep(m.word, was);
    m.sleepers.fetch_sub(1, std::memory_order_seq_cst);
  }
  waited += common::Clock() - start;
}

// Sets m.at to v and wakes the thread that sleeps on it, if one does.
TREES_INLINE void SetMark(Mark& m, std::int64_t v) {
  m.at.store(v, std::memory_order_seq_cst);
  if (m.sleepers.load(std::memory_order_seq_cst) != 0) {
    m.word.fetch_add(1, std::memory_order_seq_cst);
    Wake(m.word);
  }
}

// The labels 1..count and how they are cut: steps of 16, blocks of at most
// L steps.
struct Labels {
  std::int64_t count, steps;
  int L;
};

// b becomes the block of size steps from step at on (the last one may reach
// past the labels: its running sums stop at stop).
void Place(LabelBlock& b, const Labels& labels, std::int64_t at, int size) {
  b.L = size;
  b.k0 = 1 + W * at;
  const std::int64_t len = static_cast<std::int64_t>(W) * size;
  b.stop =
      labels.count < b.k0 + len ? static_cast<int>(labels.count - b.k0) : static_cast<int>(len);
}

// All blocks on the calling thread, one after the other.
void OneThread(const Route& route, const Labels& labels, Cell* carry, Cell* pool, bool wide,
               void (*tick)(double, double)) {
  LabelBlock b;
  b.pool = pool;
  auto none = [](int) TREES_INLINE_BODY {};
  for (std::int64_t at = 0; at < labels.steps; at += labels.L) {
    Place(b, labels, at, labels.L);
    common::Dispatch(wide, [&]() TREES_INLINE_BODY { SweepBlock(b, route, carry, none, none); });
    if (tick != nullptr) {
      tick(static_cast<double>(b.k0 - 1 + b.stop), static_cast<double>(labels.count));
    }
  }
}

// The blocks on use of the team's threads (the others wait at the end).
// Blocks are taken in label order, each by the next thread free, from take
// (blocks taken << 32 | the steps they cover). A thread that goes slower than
// the fastest (its core shared with other work) takes blocks as much
// shorter: each block follows the one before node by node, so all go at the
// pace of the slowest per node, which shorter blocks even out. The calling
// thread ticks after each of its blocks: by then every block before it is
// over too.
void Wavefront(const Route& route, const Labels& labels, Cell* carry, Cell* pool, std::size_t rows,
               int threads, int use, bool wide, void (*tick)(double, double)) {
  const std::int64_t nf = static_cast<std::int64_t>(route.fin.size());
  const int G = std::max(1, std::min(32, static_cast<int>(nf / (4 * use))));  // nodes a telling
  const int R = use + 1;
  std::vector<Mark> marks(static_cast<std::size_t>(R));
  std::vector<Speed> speeds(static_cast<std::size_t>(use));
  std::atomic<std::uint64_t> take{0};
  const int least = std::max(1, labels.L / 8);
#pragma omp parallel num_threads(threads)
  {
    const int j = omp_get_thread_num();
    if (j < use) {
      LabelBlock b;
      b.pool = pool + rows * static_cast<std::size_t>(j);
      double mine = 0;
      for (;;) {
        int size = labels.L;
        if (mine > 0) {
          double best = mine;
          for (const Speed& s : speeds)
            best = std::max(best, s.rate.load(std::memory_order_relaxed));
          size =
              std::max(least, std::min(labels.L, static_cast<int>(labels.L * mine / best + 0.5)));
        }
        const std::uint64_t got =
            take.fetch_add(std::uint64_t{1} << 32 | static_cast<std::uint64_t>(size));
        const std::int64_t at = static_cast<std::int64_t>(got & 0xffffffffu);
        const std::int64_t i = static_cast<std::int64_t>(got >> 32);
        if (at >= labels.steps) break;
        Place(b, labels, at, size);
        Mark& prev = marks[static_cast<std::size_t>((i + R - 1) % R)];
        Mark& self = marks[static_cast<std::size_t>(i % R)];
        const std::int64_t need = (i - 1) * nf + 1;  // prev.at >= need + f: fin[f] is done
        const std::int64_t told = i * nf + 1;
        std::int64_t seen = 0;
        double waited = 0;
        auto before = [&](int f) TREES_INLINE_BODY {
          if (i > 0 && seen < need + f) AwaitMark(prev, need + f, seen, waited);
        };
        auto after = [&](int f) TREES_INLINE_BODY {
          if ((f + 1) % G == 0 || f + 1 == nf) SetMark(self, told + f);
        };
        const double start = common::Clock();
        common::Dispatch(wide,
                         [&]() TREES_INLINE_BODY { SweepBlock(b, route, carry, before, after); });
        const double busy = common::Clock() - start - waited;
        mine = busy > 0 ? size / busy : 0;
        speeds[static_cast<std::size_t>(j)].rate.store(mine, std::memory_order_relaxed);
        if (j == 0 && tick != nullptr) {
          tick(static_cast<double>(b.k0 - 1 + b.stop), static_cast<double>(labels.count));
        }
      }
    }
  }
}

}  // namespace

double RowBytes(int nodes) {
  int alive = 1;  // the rows alive: one more for each light inner child on the way down
  for (long long m = nodes; m > 1; m /= 2) ++alive;
  const double cells = (alive + 2.0) * W * Split().span + 2.0 * kApart;  // and the leaves' two rows
  return cells * sizeof(Cell);
}

void Rec(int nod, const Tree& tree, common::Team& team, void (*tick)(double done, double total),
         const Split& split) {
  F.assign(N + 1, 0);
  if (K <= 0) return;  // no label: every count is 0
  const int leafSum = K % MOD;
  if (tree.kid[nod] == 0) {
    F[nod] = leafSum;
    return;
  }
  Route route;
  route.ev.reserve(3 *
                   static_cast<std::size_t>(N));  // a node finished, and a row opened and folded
  route.fin.reserve(static_cast<std::size_t>(N));
  MakeRoute(tree, nod, 0, route);
  const std::int64_t nf = static_cast<std::int64_t>(route.fin.size());
  // Labels 1..K + 1: the running sum at K + 1 is the count over 1..K.
  Labels labels;
  labels.count = static_cast<std::int64_t>(K) + 1;
  labels.steps = (labels.count + W - 1) / W;
  labels.L = static_cast<int>(std::min<std::int64_t>(labels.steps, split.span));
  int threads = 1, use = 1;
  const bool forced = split.threads > 1;
  if (forced ||
      (split.threads == 0 && nf >= 2 * kLag && static_cast<double>(labels.count) * nf >= kAlone)) {
    threads = common::TeamSize(team);
    use = forced ? std::min(threads, split.threads)
                 : static_cast<int>(std::min<std::int64_t>(threads, nf / kLag));
    use = static_cast<int>(std::min<std::int64_t>(use, labels.steps));
  }
  if (use > 1) {
    // About as many blocks for each thread, so that threads that go alike
    // end together.
    const std::int64_t rounds = (labels.steps + use * labels.L - 1) / (use * labels.L);
    labels.L = static_cast<int>((labels.steps + rounds * use - 1) / (rounds * use));
    use = static_cast<int>(std::min<std::int64_t>(use, (labels.steps + labels.L - 1) / labels.L));
  }
  // The carries in route order, then each thread's rows, a little apart.
  const std::size_t rows = static_cast<std::size_t>(route.rows + 2) * W * labels.L + kApart;
  std::vector<Cell> cells(static_cast<std::size_t>(nf) + kApart + rows * use);
  Cell* carry = cells.data();
  Cell* pool = carry + nf + kApart;
  if (use == 1) {
    OneThread(route, labels, carry, pool, split.wide, tick);
  } else {
    Wavefront(route, labels, carry, pool, rows, threads, use, split.wide, tick);
  }
  for (std::size_t f = 0; f < route.fin.size(); ++f) {
    const int e = route.fin[f].node;
    F[e] = FromResidue(carry[f]);
    for (int c = tree.kid[e]; c != 0; c = tree.nxt[c]) {
      if (tree.kid[c] == 0) F[c] = leafSum;
    }
  }
}

}  // namespace quellar
