// Tables of the labelling counter, its child lists and its height pass.
//
// DF: nnod[v] = 0 for a leaf, else one more than the tallest child; nr[v] the
// subtree size; lv[v] the children that are leaves; hv[v] the inner child with
// the largest subtree (the first such), which Rec keeps working in place.
// Children come from lists built once by Link() (the nodes i with T[i] = v, in
// increasing order).
// Preconditions: N >= 1, T sized max(N, LOW) + 1, every T[i] in 0..max(N, LOW).
// Time O(N). Memory: the tables, O(N). No recursion: DF runs over the nodes in
// breadth-first order and back, so any height fits a small stack.
// Backed by tests/quellar_test.cpp and the deep chains of
// tests/quellar_e2e_test.cpp.
#include <cstddef>

#include "passes.h"

namespace quellar {

int N;
int K;
std::vector<int> T;
std::vector<int> kid;
std::vector<int> nxt;
std::vector<int> nnod;
std::vector<int> nr;
std::vector<int> lv;
std::vector<int> hv;
std::vector<int> F;

void Link() {
  for (std::vector<int>* v : {&kid, &nxt, &nnod, &nr, &lv, &hv, &F}) v->assign(N + 1, 0);
  for (int i = N; i >= 1; --i) {
    int p = T[i];
    if (p >= 1 && p <= N) {
      nxt[i] = kid[p];
      kid[p] = i;
    }
  }
}

// Only nodes reached through the child lists are visited. A node is reached
// only from the node its parent entry names, so cycles, strays and nodes under
// another parentless node are never entered and count for nothing.
void DF(int nod) {
  std::vector<int> ord{nod};
  for (std::size_t at = 0; at < ord.size(); ++at) {
    for (int i = kid[ord[at]]; i != 0; i = nxt[i]) ord.push_back(i);
  }
  for (std::size_t at = ord.size(); at-- > 0;) {
    int v = ord[at];
    nr[v] = 1;
    for (int i = kid[v]; i != 0; i = nxt[i]) {
      nr[v] += nr[i];
      if (nnod[i] + 1 > nnod[v]) nnod[v] = nnod[i] + 1;
      if (kid[i] == 0) {
        ++lv[v];
      } else if (hv[v] == 0 || nr[i] > nr[hv[v]]) {
        hv[v] = i;
      }
    }
  }
}

void Clear() {
  N = 0;
  K = 0;
  for (std::vector<int>* v : {&T, &kid, &nxt, &nnod, &nr, &lv, &hv, &F})
    std::vector<int>().swap(*v);
}

}  // namespace quellar
