// Exhaustive count of descending labellings, for checking quellar's passes on
// small trees (the tests and the fuzz harness).
#pragma once

#include <functional>
#include <vector>

#include "passes.h"

// Exhaustive reference: the descending labellings of the nodes reached from
// root, each node labelled after its parent, with the root's label fixed to r
// (or free in 1..k when r is 0).
inline long long BruteCount(const int* par, int n, int k, int root, int r) {
  std::vector<int> order{root};
  for (size_t at = 0; at < order.size(); ++at) {
    for (int i = 1; i <= n; ++i) {
      if (par[i] == order[at]) order.push_back(i);
    }
  }
  std::vector<int> label(CAP + 1, 0);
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
