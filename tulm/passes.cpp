// Least cut of a connected piece of each size, for every node of a tree.
//
// a[v][s] is the fewest tree edges with exactly one end inside a connected set
// of s nodes whose topmost node is v. A single node is cut by its edges,
// sons[v] plus the edge to its parent (node 1, the root, has none). Merging a
// child i into v joins a set of j nodes at v with one of k nodes at i: their
// cuts add, less the edge v-i counted by both, for size j + k. Children merge
// in increasing node order; each size keeps its smallest candidate, sizes new
// to the row start at the marker.
//
// Time: every pair of nodes meets in exactly one merge, at their lowest common
// ancestor, so all merges take n(n-1)/2 steps; Plan is O(n).
// Memory: a row holds the sizes up to the subtree size, about n log n cells in
// all on random and balanced trees. A node with one child and no other edge
// below it has that child's cuts as its own, one size up, so its row is a
// single cell in front of the child's: a path takes 2n cells, not n(n+1)/2.
// One spare row of n + 1 cells besides.
// A merge runs its inner loop along the longer row: along the child's row it
// works in place, v's sizes taken downwards so that every source entry is read
// before any candidate lands on it; along v's row it reads a copy of them.
// Stream keeps no finished row: along each heavy path the rows live in one
// stretch of nr[top] cells, each node's row one cell in front of its heavy
// child's (the heavy child joins {u} alone by adding the same amount to every
// cut), and a light child's stretch is dropped once joined. Light subtrees
// hold at most half of their parent's, so the stretches in use take at most
// 2n cells. The heavy child merges first: while no cut reaches the marker
// (n < 99999) each size's least cut does not depend on the order.
// Loops: the joins compile twice, for AVX2 and the base instruction set.
// Recursion: DF and Stream walk each heavy path in a loop and recurse only
// into light children, so calls nest at most log2(n) + 1 deep on any tree.
// Backed by tests/tulm_test.cpp (brute force over connected sets, a plain
// row-copying merge on a few hundred nodes of every shape, both ways and both
// instruction sets).
#include "passes.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "vector.h"

int n;
int P;
std::vector<int> t;
std::vector<int> sons;
std::vector<int> nr;
std::vector<int> kid;
std::vector<int> nxt;
std::vector<int> heavy;
std::vector<std::int64_t> off;

namespace {

// Whether row u is the cell 2 followed by the row of its only child c: true
// when u has a parent edge, exactly one pair names u as parent and that pair
// made c its child. Merging c then adds 2 - 2 to each of c's cuts. Only while
// no cut can reach the marker (n < 99999), so that the marker never clips one.
bool Shares(int u) { return n < MARK && u != 1 && sons[u] == 1 && kid[u] != 0; }

}  // namespace

std::int64_t Plan() {
  kid.assign(n + 1, 0);
  nxt.assign(n + 1, 0);
  heavy.assign(n + 1, 0);
  nr.assign(n + 1, 0);
  off.assign(n + 1, 0);
  // Node 1 is the root whatever parent the input gives it.
  for (int i = n; i >= 2; --i) {
    int p = t[i];
    if (p >= 1 && p <= n) {
      nxt[i] = kid[p];
      kid[p] = i;
    }
  }
  std::vector<int> ord{1};
  for (std::size_t at = 0; at < ord.size(); ++at) {
    for (int c = kid[ord[at]]; c != 0; c = nxt[c]) ord.push_back(c);
  }
  for (std::size_t at = ord.size(); at-- > 0;) {
    int v = ord[at];
    nr[v] = 1;
    for (int c = kid[v]; c != 0; c = nxt[c]) {
      nr[v] += nr[c];
      if (heavy[v] == 0 || nr[c] > nr[heavy[v]]) heavy[v] = c;
    }
  }
  // A row shared with the parent starts one cell after the parent's row.
  std::int64_t cells = 0;
  for (int v : ord) {
    if (v != 1 && Shares(t[v])) {
      off[v] = off[t[v]] + 1;
    } else {
      off[v] = cells;
      cells += nr[v];
    }
  }
  return cells;
}

namespace {

// Spare room for a copy of the sizes merged so far; n + 1 cells.
template <class Cell>
std::vector<Cell> spare;

// Any value above every cut: the marker itself when it fits the cell.
template <class Cell>
constexpr Cell kTop = static_cast<Cell>(std::min<long long>(MARK,
                                                            std::numeric_limits<Cell>::max()));

// The cut of the piece {u}: its pairs below and the edge to its parent.
template <class Cell>
Cell Single(int u) {
  return static_cast<Cell>(sons[u] + (u != 1 ? 1 : 0));
}

// Joins the finished row sub (sizes 1..s) of a child into row (sizes 1..m so
// far), which then holds sizes 1..m + s; old has room for m cells. The
// memory of sub must not overlap row's m + s cells.
template <class Cell>
INLINE void JoinRows(Cell* row, int m, const Cell* sub, int s, Cell* old) {
  std::fill(row + m, row + m + s, kTop<Cell>);
  // The inner loop runs along the longer of the two rows. Sums are taken in
  // the cell's own width: a candidate is the cut of a real piece, so it lies
  // in 0..n and comes out exact even where row[j] - 2 wraps.
  if (s >= m) {
    // In place: the sizes so far downwards, so each is read before anything lands on it.
    for (int j = m - 1; j >= 0; --j) {
      const Cell base = static_cast<Cell>(row[j] - 2);
      Cell* w = row + j + 1;
      for (int k = 0; k < s; ++k) w[k] = std::min(w[k], static_cast<Cell>(base + sub[k]));
    }
  } else {
    std::copy(row, row + m, old);
    for (int k = 0; k < s; ++k) {
      const Cell base = static_cast<Cell>(sub[k] - 2);
      Cell* w = row + k + 1;
      for (int j = 0; j < m; ++j) w[j] = std::min(w[j], static_cast<Cell>(base + old[j]));
    }
  }
}

// Adds lift to cells 1..m of row.
template <class Cell>
INLINE void LiftRow(Cell* row, int m, Cell lift) {
  for (int k = 1; k <= m; ++k) row[k] = static_cast<Cell>(row[k] + lift);
}

// The loops compiled twice, for AVX2 and for the base instruction set.
#define TULM_KERNELS(ATTR, NAME)                                                                   \
  ATTR void Join##NAME(std::uint16_t* r, int m, const std::uint16_t* s, int k, std::uint16_t* o) { \
    JoinRows(r, m, s, k, o);                                                                       \
  }                                                                                                \
  ATTR void Join##NAME(std::int32_t* r, int m, const std::int32_t* s, int k, std::int32_t* o) {    \
    JoinRows(r, m, s, k, o);                                                                       \
  }                                                                                                \
  ATTR void Lift##NAME(std::uint16_t* r, int m, std::uint16_t x) { LiftRow(r, m, x); }             \
  ATTR void Lift##NAME(std::int32_t* r, int m, std::int32_t x) { LiftRow(r, m, x); }
#if TULM_WIDE
TULM_KERNELS(__attribute__((target("avx2"))), Wide)
#endif
TULM_KERNELS(, Base)

template <class Cell>
void Join(Cell* row, int m, const Cell* sub, int s) {
#if TULM_WIDE
  if (wide) return JoinWide(row, m, sub, s, spare<Cell>.data());
#endif
  JoinBase(row, m, sub, s, spare<Cell>.data());
}

template <class Cell>
void Lift(Cell* row, int m, Cell lift) {
#if TULM_WIDE
  if (wide) return LiftWide(row, m, lift);
#endif
  LiftBase(row, m, lift);
}

bool Detect() {
#if TULM_WIDE
  __builtin_cpu_init();  // this may run before the run-time library's own set-up
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Row u from the finished rows of its children, in increasing node order.
template <class Cell>
void Merge(int u) {
  Cell* row = a<Cell>.get() + off[u];
  row[0] = Single<Cell>(u);
  if (Shares(u)) return;  // the child's row is already in place behind row[0]
  int m = 1;              // sizes merged so far
  for (int c = kid[u]; c != 0; c = nxt[c]) {
    Join(row, m, a<Cell>.get() + off[c], nr[c]);
    m += nr[c];
  }
}

template <class Cell>
void Spare() {
  if (spare<Cell>.size() < static_cast<std::size_t>(n) + 1) spare<Cell>.assign(n + 1, 0);
}

}  // namespace

bool wide = Detect();

template <class Cell>
void DF(int v) {
  Spare<Cell>();
  int u = v;
  while (heavy[u] != 0) u = heavy[u];
  for (;;) {
    for (int c = kid[u]; c != 0; c = nxt[c]) {
      if (c != heavy[u]) DF<Cell>(c);
    }
    Merge<Cell>(u);
    if (u == v) return;
    u = t[u];
  }
}

template void DF<std::uint16_t>(int);
template void DF<std::int32_t>(int);

namespace {

// Rows of the nodes still to be merged, in a stack of regions: the top node
// of a heavy path owns nr[top] cells, in which the row of each node of the
// path starts one cell before its heavy child's.
template <class Cell>
struct Streamer {
  std::vector<Cell> cells;
  std::size_t sp = 0;  // cells of the regions in use
  const std::function<void(int, const Cell*)>& done;

  // Rows of the heavy path from top down to a leaf, ending with top's row at
  // the start of a region it leaves in use.
  Cell* Path(int top) {
    Cell* base = cells.data() + sp;
    sp += static_cast<std::size_t>(nr[top]);
    int u = top, d = 0;
    while (heavy[u] != 0) {
      u = heavy[u];
      ++d;
    }
    Cell* row = base + d;
    row[0] = Single<Cell>(u);
    int m = 1;
    done(u, row);
    while (u != top) {
      u = t[u];
      --row;
      // Joining the heavy child to {u} alone: the size grows by one, the cut
      // by the edges at u less the two ends of the edge between them.
      Lift(row, m, static_cast<Cell>(Single<Cell>(u) - 2));
      row[0] = Single<Cell>(u);
      ++m;
      for (int c = kid[u]; c != 0; c = nxt[c]) {
        if (c == heavy[u]) continue;
        const Cell* sub = Path(c);
        Join(row, m, sub, nr[c]);
        m += nr[c];
        sp -= static_cast<std::size_t>(nr[c]);
      }
      done(u, row);
    }
    return base;
  }
};

}  // namespace

template <class Cell>
void Stream(const std::function<void(int, const Cell*)>& done) {
  Spare<Cell>();
  Streamer<Cell> s{std::vector<Cell>(StreamCells()), 0, done};
  s.Path(1);
}

template void Stream<std::uint16_t>(const std::function<void(int, const std::uint16_t*)>&);
template void Stream<std::int32_t>(const std::function<void(int, const std::int32_t*)>&);

std::int64_t StreamCells() { return 2LL * n + 2; }

void Clear() {
  n = 0;
  P = 0;
  for (std::vector<int>* v : {&t, &sons, &nr, &kid, &nxt, &heavy}) std::vector<int>().swap(*v);
  std::vector<std::int64_t>().swap(off);
  a<std::uint16_t>.reset();
  a<std::int32_t>.reset();
  std::vector<std::uint16_t>().swap(spare<std::uint16_t>);
  std::vector<std::int32_t>().swap(spare<std::int32_t>);
}
