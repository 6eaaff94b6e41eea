// The labelling counter done the plain way, for comparison only: child lists
// built once, one row of K cells per node, and for every node one prefix-sum
// pass along each child's row, multiplying into the node's row as it goes.
// Scalar code, built at -O2 without vectorisation. Same answers as quellar on
// valid input; no checks at all.
#include <cstdio>
#include <vector>

int main() {
  const int MOD = 30011;
  std::FILE* fin = std::fopen("dravon.in", "r");
  std::FILE* fout = std::fopen("dravon.out", "w");
  int N = 0, K = 0;
  if (std::fscanf(fin, "%d%d", &N, &K) != 2) return 1;
  int top = N > 104 ? N : 104;
  std::vector<int> T(top + 1, 0), kid(N + 1, 0), nxt(N + 1, 0), nnod(N + 1, 0);
  for (int i = 1; i < N; ++i) {
    int x, y;
    if (std::fscanf(fin, "%d%d", &x, &y) != 2) return 1;
    T[y] = x;
  }
  for (int i = N; i >= 1; --i) {
    if (T[i] >= 1 && T[i] <= N) {
      nxt[i] = kid[T[i]];
      kid[T[i]] = i;
    }
  }
  int S = 0;
  for (int i = 1; i <= N; ++i) {
    if (T[i] == 0) S = i;
  }
  std::vector<int> ord{S};
  for (std::size_t at = 0; at < ord.size(); ++at) {
    for (int i = kid[ord[at]]; i != 0; i = nxt[i]) ord.push_back(i);
  }
  int L = K > 0 ? K : 0;
  std::vector<std::vector<int>> M(N + 1);
  std::vector<char> pp(L + 1);
  for (std::size_t at = ord.size(); at-- > 0;) {
    int v = ord[at];
    std::vector<int>& row = M[v];
    row.assign(L + 1, 0);
    if (kid[v] == 0) {
      for (int k = 1; k <= L; ++k) row[k] = 1;
      continue;
    }
    for (int i = kid[v]; i != 0; i = nxt[i]) {
      if (nnod[i] + 1 > nnod[v]) nnod[v] = nnod[i] + 1;
    }
    int h = nnod[v];
    for (int k = h + 1; k <= L; ++k) {
      row[k] = 1;
      pp[k] = 0;
    }
    for (int i = kid[v]; i != 0; i = nxt[i]) {
      const std::vector<int>& sub = M[i];
      int f = 0;
      for (int k = 1; k <= L; ++k) {
        if (k > h && f != 0) {
          row[k] = row[k] * f % MOD;
          pp[k] = 1;
        }
        f = (f + sub[k]) % MOD;
      }
      std::vector<int>().swap(M[i]);
    }
    for (int k = h + 1; k <= L; ++k) {
      if (!pp[k]) row[k] = 0;
    }
  }
  int sol = 0;
  for (int k = 1; k <= L; ++k) sol = (sol + M[S][k]) % MOD;
  std::fprintf(fout, "%d\n", sol);
  std::fclose(fin);
  std::fclose(fout);
  return 0;
}
