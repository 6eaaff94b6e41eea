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
struct Literal {
  int n, k;
  std::vector<int> T, nnod, F;
  std::vector<std::vector<int>> M;

  Literal(int n_, int k_, const std::vector<int>& par) : n(n_), k(k_), T(par) {
    nnod.assign(n + 1, 0);
    F.assign(n + 1, 0);
    M.assign(n + 1, std::vector<int>(k > 0 ? k + 1 : 1, 0));
  }

  void DF(int nod) {
    for (int i = 1; i <= n; ++i) {
      if (T[i] != nod) continue;
      DF(i);
      if (nnod[i] + 1 > nnod[nod]) nnod[nod] = nnod[i] + 1;
    }
  }

  void Rec(int nod) {
    if (nnod[nod] == 0) {
      for (int j = 1; j <= k; ++j) M[nod][j] = 1;
      return;
    }
    for (int i = 1; i <= n; ++i) {
      if (T[i] == nod) Rec(i);
    }
    for (int j = nnod[nod] + 1; j <= k; ++j) {
      for (int& f : F) f = 0;
      for (int i = 1; i <= n; ++i) {
        if (T[i] != nod) continue;
        for (int l = 1; l < j; ++l) F[i] = (F[i] + M[i][l]) % MOD;
      }
      int sp = 1, pp = 0;
      for (int i = 1; i <= n; ++i) {
        if (F[i] != 0) {
          sp = F[i] * sp % MOD;
          pp = 1;
        }
      }
      if (pp) M[nod][j] = sp;
    }
  }

  // The root's number, after both passes from it.
  int Root() const {
    int S = 0;
    for (int i = 1; i <= n; ++i) {
      if (T[i] == 0) S = i;
    }
    return S;
  }

  // The sum of v's row over labels 1..k, modulo MOD.
  int Sum(int v) const {
    int s = 0;
    for (int j = 1; j <= k; ++j) s = (s + M[v][j]) % MOD;
    return s;
  }
};

}  // namespace quellar
