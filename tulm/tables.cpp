/*
 * Derives the plan of the tree under node 1 from the parent links, in passes that each read what
 * earlier ones filled. Child lists give a breadth-first order; walked backwards it yields sizes
 * and heavy children, walked forwards the paths and units.
 */
#include "tables.h"

namespace tulm {

int n;
int P;
std::vector<int> t;
std::vector<int> sons;
std::vector<int> nr;
std::vector<int> kid;
std::vector<int> nxt;
std::vector<int> heavy;
std::vector<int> dep;
std::vector<int> head;
std::vector<int> unit;
std::vector<int> low;
std::vector<int> order;
int best = kNone;
int bestTop = 0;

void Plan() {
  for (std::vector<int>* v : {&kid, &nxt, &heavy, &nr, &dep, &head, &unit, &low}) {
    v->assign(n + 1, 0);
  }
  // Node 1 is the root whatever parent the input gives it.
  for (int i = n; i >= 2; --i) {
    // Going down from n and pushing in front leaves each list increasing: children 5, then 3, give
    // 3, 5.
    int p = t[i];
    if (p >= 1 && p <= n) {
      nxt[i] = kid[p];
      kid[p] = i;
    }
  }
  order.assign(1, 1);
  for (std::size_t at = 0; at < order.size(); ++at) {
    // A copy, since push_back may move the array.
    const int v = order[at];
    for (int c = kid[v]; c != 0; c = nxt[c]) {
      dep[c] = dep[v] + 1;
      order.push_back(c);
    }
  }
  for (std::size_t at = order.size(); at-- > 0;) {
    const int v = order[at];
    nr[v] = 1;
    for (int c = kid[v]; c != 0; c = nxt[c]) {
      nr[v] += nr[c];
      // The strict comparison keeps the lowest-numbered child among equals.
      if (heavy[v] == 0 || nr[c] > nr[heavy[v]]) heavy[v] = c;
    }
  }
  for (int v : order) {
    const int p = v == 1 ? 0 : t[v];
    const bool top = p == 0 || heavy[p] != v;
    head[v] = top ? v : head[p];
    unit[v] = top || !Free(p) ? v : unit[p];
    low[unit[v]] = v;  // parents come first: the last one met is the lowest
  }
}

void Clear() {
  n = 0;
  P = 0;
  best = kNone;
  bestTop = 0;
  for (std::vector<int>* v :
       {&t, &sons, &nr, &kid, &nxt, &heavy, &dep, &head, &unit, &low, &order}) {
    // Swapping with an empty vector releases the memory, which clear() would keep.
    std::vector<int>().swap(*v);
  }
}

}  // namespace tulm
