// The label loop without running sums, for comparison only: for every label it
// clears F, scans every node for the children and re-adds each child's row from
// 1 to k - 1. Same answers, O(K^2 * N + K * N^2) steps.
#include "passes.h"

void Rec(int nod) {
  if (nnod[nod] == 0) {
    for (int k = 1; k <= K; ++k) M[nod][k] = 1;
    return;
  }
  for (int i = 1; i <= N; ++i) {
    if (T[i] == nod) Rec(i);
  }
  for (int k = nnod[nod] + 1; k <= K; ++k) {
    for (int i = 0; i <= CAP; ++i) F[i] = 0;
    for (int i = 1; i <= N; ++i) {
      if (T[i] != nod) continue;
      for (int j = 1; j < k; ++j) F[i] = (F[i] + M[i][j]) % MOD;
    }
    int sp = 1, pp = 0;
    for (int i = 1; i <= N; ++i) {
      if (F[i] != 0) {
        sp = F[i] * sp % MOD;
        pp = 1;
      }
    }
    if (pp) M[nod][k] = sp;
  }
}
