// Reference counts of descending labellings, for checking quellar's passes
// (the tests and the fuzz harness): an exhaustive count on small trees, and
// the row-by-row passes on tables sized to the input.
#pragma once

#include <functional>
#include <vector>

#include "quellar/tables.h"

namespace quellar {

// Exhaustive reference: the descending labellings of the nodes reached from
// root, each node labelled after its parent, with the root's label fixed to r
// (or free in 1..k when r is 0).
inline long long BruteCount(const std::vector<int>& par, int n, int k, int root, int r) {
  std::vector<int> order{root};
  for (size_t at = 0; at < order.size(); ++at) {
    for (int i = 1; i <= n; ++i) {
      if (par[i] == order[at]) order.push_back(i);
    }
  }
  std::vector<int> label(par.size(), 0);
  std::function<long long(size_t)> count = [&](size_t at) -> long long {
    if (at == order.size()) return 1;
    int v = order[at];
    int lo = 1, hi = at == 0 ? k : label[par[v]] - 1;
    if (at == 0 && r != 0) lo = hi = r;
    long long total = 0;
    for (int l = lo; l <= hi; ++l) {
      label[v] = l;
      total += count(at + 1);
    }
    return total;
  };
  return count(0);
}

// The passes row by row, with tables sized to the input: children found by
// scanning every node, heights raised from the zeroed table, and for every
// label of every inner node the running sums cleared and re-added from each
// child's row, then multiplied where they are not 0. O(N * K * (N + K)).
// Its tables are the described T, nnod, F and M, by other names.
struct Literal {
  int n = 0, k = 0;
  std::vector<int> parent, height, sums;
  std::vector<std::vector<int>> rows;  // [node][label]
};

inline void LiteralDF(Literal& l, int nod) {
  for (int i = 1; i <= l.n; ++i) {
    if (l.parent[i] != nod) continue;
    LiteralDF(l, i);
    if (l.height[i] + 1 > l.height[nod]) l.height[nod] = l.height[i] + 1;
  }
}

inline void LiteralRec(Literal& l, int nod) {
  if (l.height[nod] == 0) {
    for (int j = 1; j <= l.k; ++j) l.rows[nod][j] = 1;
    return;
  }
  for (int i = 1; i <= l.n; ++i) {
    if (l.parent[i] == nod) LiteralRec(l, i);
  }
  for (int j = l.height[nod] + 1; j <= l.k; ++j) {
    for (int& f : l.sums) f = 0;
    for (int i = 1; i <= l.n; ++i) {
      if (l.parent[i] != nod) continue;
      for (int m = 1; m < j; ++m) l.sums[i] = (l.sums[i] + l.rows[i][m]) % MOD;
    }
    int sp = 1, pp = 0;
    for (int i = 1; i <= l.n; ++i) {
      if (l.sums[i] != 0) {
        sp = l.sums[i] * sp % MOD;
        pp = 1;
      }
    }
    if (pp) l.rows[nod][j] = sp;
  }
}

// The highest-numbered node without a parent, 0 for none.
inline int LiteralRoot(const Literal& l) {
  int root = 0;
  for (int i = 1; i <= l.n; ++i) {
    if (l.parent[i] == 0) root = i;
  }
  return root;
}

// Both passes from the root of a tree of n nodes, largest label k and the
// given parent table.
inline Literal LiteralPasses(int n, int k, const std::vector<int>& parent) {
  Literal l;
  l.n = n;
  l.k = k;
  l.parent = parent;
  l.height.assign(n + 1, 0);
  l.sums.assign(n + 1, 0);
  l.rows.assign(n + 1, std::vector<int>(k > 0 ? k + 1 : 1, 0));
  const int root = LiteralRoot(l);
  if (root != 0) {
    LiteralDF(l, root);
    LiteralRec(l, root);
  }
  return l;
}

// The sum of v's row over labels 1..k, modulo MOD.
inline int LiteralSum(const Literal& l, int v) {
  int s = 0;
  for (int j = 1; j <= l.k; ++j) s = (s + l.rows[v][j]) % MOD;
  return s;
}

}  // namespace quellar
