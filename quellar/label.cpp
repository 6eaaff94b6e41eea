// Rec by blocks of labels, as docs/design.md tells. A row is 16 lanes of L
// labels: label k0 + s * L + i at cell i * 16 + s, so one vector add a step
// moves all 16 lanes' running sums on. While a row gathers its factors, 0
// stands for "no factor yet" (a product of non-zero residues modulo a prime
// is never 0). Only the plan recurses, into light children.
#include "quellar/label.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cpu.h"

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

// The order of a block's steps, made once: -v opens a fresh row for v (v has
// no inner child), 0 folds the top row into the one below and drops it, v > 0
// finishes v's row: its leaves, its height, its running sums.
struct Plan {
  std::vector<int> ev;
  int rows = 0;                // rows alive at most
  const std::vector<int>& lv;  // leaf children of each node
};

void Order(const Tree& tree, int v, int depth, Plan& plan) {
  if (depth + 1 > plan.rows) plan.rows = depth + 1;
  int u = v;
  while (tree.hv[u] != 0) u = tree.hv[u];
  plan.ev.push_back(-u);
  for (;;) {
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
      if (tree.kid[c] != 0 && c != tree.hv[u]) {
        Order(tree, c, depth + 1, plan);
        plan.ev.push_back(0);
      }
    }
    plan.ev.push_back(u);
    if (u == v) return;
    u = T[u];
  }
}

// One block of labels k0 .. k0 + 16 * L - 1.
struct Block {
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
  int top = 30;
  while ((e >> top & 1) == 0) --top;
  std::memcpy(d, f, sizeof(Cell) * n);
  for (int b = top - 1; b >= 0; --b) {
    Square(d, n);
    if (e >> b & 1) Times(d, f, n);
  }
}

// The running sum of a leaf below each label: k - 1.
TREES_INLINE void Leaves(const Block& b, Cell* r) {
  for (int s = 0; s < W; ++s) r[s] = ToResidue(b.k0 - 1 + static_cast<std::int64_t>(s) * b.L);
  for (int j = W; j < W * b.L; ++j) r[j] = Add(r[j - W], ONE);
}

// Labels up to h cannot go to the node: their entries are 0. Within step i
// those are the first lanes, up to the one holding label h.
TREES_INLINE void Clip(const Block& b, Cell* r, int h) {
  if (h < b.k0) return;
  const std::int64_t z = h - b.k0 + 1;  // offsets 0..z-1 are cleared
  if (z >= W * b.L) {
    std::memset(r, 0, sizeof(Cell) * W * b.L);
    return;
  }
  for (int i = 0; i < b.L && i < z; ++i) {
    std::int64_t lanes = (z - i + b.L - 1) / b.L;  // lanes s with s * L + i < z
    std::memset(r + i * W, 0, sizeof(Cell) * static_cast<std::size_t>(lanes < W ? lanes : W));
  }
}

// Entries to running sums: r[label] becomes carry plus the entries of the
// labels before it. Returns the running sum at offset stop. The loops are
// written so that the compiler keeps each step of 16 lanes in one vector.
TREES_INLINE Cell Sums(const Block& b, Cell* r, Cell carry) {
  const int n = W * b.L;
  for (int j = W; j < n; ++j) r[j] = Add(r[j], r[j - W]);  // each lane's sums so far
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

TREES_INLINE void Sweep(const Block& b, const Plan& plan) {
  const int n = W * b.L;
  Cell* leaf = b.Row(plan.rows);
  Cell* power = b.Row(plan.rows + 1);
  Leaves(b, leaf);
  int top = -1;
  for (int e : plan.ev) {
    if (e < 0) {
      std::memset(b.Row(++top), 0, sizeof(Cell) * n);
    } else if (e == 0) {
      Fold(b.Row(top - 1), b.Row(top), n);
      --top;
    } else {
      Cell* r = b.Row(top);
      if (plan.lv[e] == 1) {
        Fold(r, leaf, n);
      } else if (plan.lv[e] > 1) {
        Power(power, leaf, plan.lv[e], n);
        Fold(r, power, n);
      }
      Clip(b, r, nnod[e]);
      F[e] = Sums(b, r, static_cast<Cell>(F[e]));
    }
  }
}

}  // namespace

void Rec(int nod, const Tree& tree, void (*tick)(double done, double total),
         const Options& options) {
  F.assign(N + 1, 0);
  if (K <= 0) return;  // no label: every count is 0
  const int leafSum = K % MOD;
  if (tree.kid[nod] == 0) {
    F[nod] = leafSum;
    return;
  }
  Plan plan{{}, 0, tree.lv};
  Order(tree, nod, 0, plan);
  // Labels 1..K + 1: the running sum at K + 1 is the count over 1..K.
  const std::int64_t labels = static_cast<std::int64_t>(K) + 1;
  const std::int64_t need = (labels + W - 1) / W;
  Block b;
  b.L = static_cast<int>(need < options.span ? need : options.span);
  const std::int64_t len = static_cast<std::int64_t>(W) * b.L;
  std::vector<Cell> pool(static_cast<std::size_t>(plan.rows + 2) * len + W);
  b.pool = pool.data();
  for (b.k0 = 1; b.k0 <= labels; b.k0 += len) {
    b.stop = labels < b.k0 + len ? static_cast<int>(labels - b.k0) : static_cast<int>(len);
    common::Dispatch(options.wide, [&]() TREES_INLINE_BODY { Sweep(b, plan); });
    if (tick != nullptr) tick(static_cast<double>(b.k0 - 1 + b.stop), static_cast<double>(labels));
  }
  for (int e : plan.ev) {
    if (e <= 0) continue;
    F[e] = FromResidue(static_cast<Cell>(F[e]));
    for (int c = tree.kid[e]; c != 0; c = tree.nxt[c]) {
      if (tree.kid[c] == 0) F[c] = leafSum;
    }
  }
}

}  // namespace quellar
