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
// Memory: the rows hold sum of subtree sizes cells (n(n+1)/2 on a path, about
// n log n on random and balanced trees) and no working copy: a merge runs the
// sizes of v downwards, so every source entry is read before any candidate
// lands on it.
// Recursion: DF walks each heavy path in a loop and recurses only into light
// children, whose subtrees hold at most half of their parent's, so calls nest
// at most log2(n) + 1 deep on any tree.
// Backed by tests/tulm_test.cpp (brute force over connected sets, a plain
// row-copying merge on a few hundred nodes).
#include "passes.h"

#include <algorithm>
#include <limits>

int n;
int P;
std::vector<int> t;
std::vector<int> sons;
std::vector<int> nr;
std::vector<int> kid;
std::vector<int> nxt;
std::vector<int> heavy;
std::vector<std::int64_t> off;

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
  std::int64_t cells = 0;
  for (int v : ord) {
    off[v] = cells;
    cells += nr[v];
  }
  return cells;
}

namespace {

// Row u from the finished rows of its children.
template <class Cell>
void Merge(int u) {
  // Any value above every cut: the marker itself when it fits the cell.
  constexpr Cell kTop = static_cast<Cell>(
      std::min<long long>(MARK, std::numeric_limits<Cell>::max()));
  Cell* row = a<Cell>.data() + off[u];
  row[0] = static_cast<Cell>(sons[u] + (u != 1 ? 1 : 0));
  int m = 1;  // sizes merged so far
  for (int c = kid[u]; c != 0; c = nxt[c]) {
    const Cell* sub = a<Cell>.data() + off[c];
    int s = nr[c];
    std::fill(row + m, row + m + s, kTop);
    for (int j = m - 1; j >= 0; --j) {
      int base = row[j] - 2;
      Cell* w = row + j + 1;
      for (int k = 0; k < s; ++k) {
        w[k] = static_cast<Cell>(std::min<int>(w[k], base + sub[k]));
      }
    }
    m += s;
  }
}

}  // namespace

template <class Cell>
void DF(int v) {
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

void Clear() {
  n = 0;
  P = 0;
  for (std::vector<int>* v : {&t, &sons, &nr, &kid, &nxt, &heavy}) std::vector<int>().swap(*v);
  std::vector<std::int64_t>().swap(off);
  std::vector<std::uint16_t>().swap(a<std::uint16_t>);
  std::vector<std::int32_t>().swap(a<std::int32_t>);
}
