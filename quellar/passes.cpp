// Descending labellings of a rooted tree, counted modulo 30011.
//
// M[v][k] is the number of ways to label v's subtree from 1..K with v given k
// and every node above each of its children. A child i contributes the running
// sum F[i] = M[i][1] + ... + M[i][k-1]; the product of the non-zero F[i] is
// M[v][k]. A child whose running sum is 0 modulo 30011 contributes no factor,
// and when no child contributes the entry stays 0: that is the defined count,
// not an accident of the modulus (tests FactorRule*).
//
// Instead of re-adding a child's row from 1 to k-1 for every label, F[i] grows
// by one entry per label, so Rec costs O(K * N) in all, not O(K^2 * N).
//
// Preconditions: 1 <= N <= CAP, K <= CAP, every T[i] in 0..CAP.
// Memory: the fixed tables only; recursion depth = tree height <= CAP.
// Backed by tests/quellar_test.cpp (table rows, factor rule, brute force).
#include "passes.h"

#include <cstring>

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

void Rec(int nod) {
  if (nnod[nod] == 0) {
    for (int k = 1; k <= K; ++k) M[nod][k] = 1;
    return;
  }
  for (int i = kid[nod]; i != 0; i = nxt[i]) Rec(i);
  for (int i = kid[nod]; i != 0; i = nxt[i]) F[i] = 0;
  // Labels up to the height cannot go to nod; their columns stay 0, but the
  // children's running sums still take in those columns.
  for (int k = 1; k <= K; ++k) {
    if (k > nnod[nod]) {
      int sp = 1;
      bool pp = false;
      for (int i = kid[nod]; i != 0; i = nxt[i]) {
        if (F[i] != 0) {
          sp = F[i] * sp % MOD;
          pp = true;
        }
      }
      if (pp) M[nod][k] = sp;
    }
    for (int i = kid[nod]; i != 0; i = nxt[i]) F[i] = (F[i] + M[i][k]) % MOD;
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
