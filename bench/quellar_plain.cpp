// The labelling counter done the plain way, for comparison only: child lists
// built once, one row of K cells per node, and for every node one prefix-sum
// pass along each child's row, multiplying into the node's row as it goes.
// Scalar code, built at -O2 without vectorisation. Same answers as quellar on
// valid input; no checks at all.
// Needs: dravon.in in the current folder, a valid input. Time: O(N K).
// Memory: a row of K cells for each node whose parent is still to be done.
//   quellar_plain   (writes dravon.out)
#include <cstdio>
#include <vector>

namespace {

const int MOD = 30011;

// The tree as read: parents, child lists, the root.
struct PlainTree {
  int N = 0, K = 0, S = 0;
  std::vector<int> T, kid, nxt;
};

bool ReadTree(std::FILE* fin, PlainTree& tr) {
  if (std::fscanf(fin, "%d%d", &tr.N, &tr.K) != 2) return false;
  const int N = tr.N;
  const int top = N > 104 ? N : 104;
  tr.T.assign(top + 1, 0);
  tr.kid.assign(N + 1, 0);
  tr.nxt.assign(N + 1, 0);
  for (int i = 1; i < N; ++i) {
    int x, y;
    if (std::fscanf(fin, "%d%d", &x, &y) != 2) return false;
    tr.T[y] = x;
  }
  for (int i = N; i >= 1; --i) {
    if (tr.T[i] >= 1 && tr.T[i] <= N) {
      tr.nxt[i] = tr.kid[tr.T[i]];
      tr.kid[tr.T[i]] = i;
    }
  }
  for (int i = 1; i <= N; ++i) {
    if (tr.T[i] == 0) tr.S = i;
  }
  return true;
}

// The nodes from the root, parents before children.
std::vector<int> Order(const PlainTree& tr) {
  std::vector<int> ord{tr.S};
  for (std::size_t at = 0; at < ord.size(); ++at) {
    for (int i = tr.kid[ord[at]]; i != 0; i = tr.nxt[i]) ord.push_back(i);
  }
  return ord;
}

// Node v's row of L cells from its children's rows in M (freed once read);
// nnod: the heights; pp: scratch of L + 1 marks.
void CountRow(const PlainTree& tr, int v, int L, std::vector<std::vector<int>>& M,
         std::vector<int>& nnod, std::vector<char>& pp) {
  std::vector<int>& row = M[v];
  row.assign(L + 1, 0);
  if (tr.kid[v] == 0) {
    for (int k = 1; k <= L; ++k) row[k] = 1;
    return;
  }
  for (int i = tr.kid[v]; i != 0; i = tr.nxt[i]) {
    if (nnod[i] + 1 > nnod[v]) nnod[v] = nnod[i] + 1;
  }
  int h = nnod[v];
  for (int k = h + 1; k <= L; ++k) {
    row[k] = 1;
    pp[k] = 0;
  }
  for (int i = tr.kid[v]; i != 0; i = tr.nxt[i]) {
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

}  // namespace

int main() {
  std::FILE* fin = std::fopen("dravon.in", "r");
  std::FILE* fout = std::fopen("dravon.out", "w");
  PlainTree tr;
  if (!ReadTree(fin, tr)) return 1;
  const std::vector<int> ord = Order(tr);
  int L = tr.K > 0 ? tr.K : 0;
  std::vector<std::vector<int>> M(tr.N + 1);
  std::vector<int> nnod(tr.N + 1, 0);
  std::vector<char> pp(L + 1);
  for (std::size_t at = ord.size(); at-- > 0;) CountRow(tr, ord[at], L, M, nnod, pp);
  int sol = 0;
  for (int k = 1; k <= L; ++k) sol = (sol + M[tr.S][k]) % MOD;
  std::fprintf(fout, "%d\n", sol);
  std::fclose(fin);
  std::fclose(fout);
  return 0;
}
