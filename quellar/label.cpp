// Descending labellings of a rooted tree, counted modulo 30011.
//
// M[v][k] is the number of ways to label v's subtree from 1..K with v given k
// and every node above each of its children. A child i contributes the running
// sum F[i] = M[i][1] + ... + M[i][k-1]; the product of the non-zero F[i] is
// M[v][k]. A child whose running sum is 0 modulo 30011 contributes no factor,
// and when no child contributes the entry stays 0: that is the defined count,
// not an accident of the modulus (tests FactorRule*).
//
// Instead of re-adding a child's row from 1 to k-1 for every label, each child's
// row is walked once, F[i] growing by one entry per label and multiplying into
// the products of the labels still to come, so Rec costs O(K * N) in all, not
// O(K^2 * N). The product for a label does not depend on the order of its
// factors.
//
// Preconditions: 1 <= N <= CAP, K <= CAP, every T[i] in 0..CAP.
// Memory: the fixed tables only; recursion depth = tree height <= CAP.
// Backed by tests/quellar_test.cpp (table rows, factor rule, brute force).
#include "passes.h"

void Rec(int nod) {
  if (nnod[nod] == 0) {
    for (int k = 1; k <= K; ++k) M[nod][k] = 1;
    return;
  }
  for (int i = kid[nod]; i != 0; i = nxt[i]) Rec(i);
  const int h = nnod[nod];  // labels 1..h cannot go to nod: those columns stay 0
  if (K <= h) return;
  unsigned sp[CAP + 1];  // sp[k]: product of the factors for label k so far
  bool pp[CAP + 1];      // pp[k]: some child gave label k a factor
  for (int k = h + 1; k <= K; ++k) {
    sp[k] = 1;
    pp[k] = false;
  }
  // One child at a time along its row: f is the sum of its entries below k,
  // left in F[i] as the child's running sum over all K labels.
  for (int i = kid[nod]; i != 0; i = nxt[i]) {
    const int* row = M[i];
    int f = 0;
    for (int j = 1; j <= h; ++j) {
      f += row[j];
      if (f >= MOD) f -= MOD;
    }
    for (int k = h + 1; k <= K; ++k) {
      if (f != 0) {
        sp[k] = static_cast<unsigned>(f) * sp[k] % MOD;  // unsigned: a shorter remainder
        pp[k] = true;
      }
      f += row[k];
      if (f >= MOD) f -= MOD;
    }
    F[i] = f;
  }
  for (int k = h + 1; k <= K; ++k) {
    if (pp[k]) M[nod][k] = static_cast<int>(sp[k]);
  }
}
