// Tables of the labelling counter, its child lists and its height pass.
//
// DF: nnod[v] = 0 for a leaf, else one more than the tallest child. Children
// come from lists built once by Link() (the nodes i with T[i] = v, in
// increasing order), so DF is O(size of the subtree).
// Preconditions: 1 <= N <= CAP, every T[i] in 0..CAP.
// Memory: the fixed tables only; recursion depth = tree height <= CAP.
// Backed by tests/quellar_test.cpp (ChainRows, MatchesExhaustiveCount).
#include <cstring>

#include "passes.h"

int N;
int K;
int T[CAP + 1];
int kid[CAP + 1];
int nxt[CAP + 1];
int nnod[CAP + 1];
int F[CAP + 1];
int M[CAP + 1][CAP + 1];

void Link() {
  for (int i = N; i >= 1; --i) {
    if (T[i] != 0) {
      nxt[i] = kid[T[i]];
      kid[T[i]] = i;
    }
  }
}

// Only nodes reached through the child lists are visited. A node is reached
// only from the node its parent entry names, so cycles, strays and nodes under
// another parentless node are never entered and count for nothing.
void DF(int nod) {
  for (int i = kid[nod]; i != 0; i = nxt[i]) {
    DF(i);
    if (nnod[i] + 1 > nnod[nod]) nnod[nod] = nnod[i] + 1;
  }
}

void Clear() {
  N = 0;
  K = 0;
  std::memset(T, 0, sizeof T);
  std::memset(kid, 0, sizeof kid);
  std::memset(nxt, 0, sizeof nxt);
  std::memset(nnod, 0, sizeof nnod);
  std::memset(F, 0, sizeof F);
  std::memset(M, 0, sizeof M);
}
