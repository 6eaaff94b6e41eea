// The least cut for size P done the plain way, for comparison with
// tulm --no-table only: children merged into their parent in node order,
// piece sizes capped at P, 32-bit cells, one row alive per node on the way
// down from the root (a loop, not recursion, so that deep trees fit).
// Writes the last line of tulm's report to standard output; no checks.
// Needs: a valid INPUT. Time: O(n min(P, n)) steps, one thread.
// Memory: a row of up to P + 1 cells for each node on the way down.
//   tulm_capped INPUT
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  std::FILE* fin = std::fopen(argc > 1 ? argv[1] : "tulm.in", "r");
  int n = 0, P = 0;
  if (fin == nullptr || std::fscanf(fin, "%d%d", &n, &P) != 2) return 1;
  std::vector<int> t(n + 1000, 0), sons(n + 1000, 0);
  for (int i = 1; i < n; ++i) {
    int x, y;
    if (std::fscanf(fin, "%d%d", &x, &y) != 2) return 1;
    t[y] = x;
    ++sons[x];
  }
  std::vector<int> kid(n + 1, 0), nxt(n + 1, 0), size(n + 1, 0);
  for (int i = n; i >= 2; --i) {
    if (t[i] >= 1 && t[i] <= n) {
      nxt[i] = kid[t[i]];
      kid[t[i]] = i;
    }
  }
  std::vector<std::vector<int>> row(n + 1);
  std::vector<int> stack{1}, at{kid[1]};
  row[1] = {sons[1]};
  size[1] = 1;
  int best = -1;  // none yet
  while (!stack.empty()) {
    const int v = stack.back();
    const int c = at.back();
    if (c != 0) {  // down into the next child
      at.back() = nxt[c];
      stack.push_back(c);
      at.push_back(kid[c]);
      row[c] = {sons[c] + 1};
      size[c] = 1;
      continue;
    }
    stack.pop_back();
    at.pop_back();
    if (size[v] >= P && (best < 0 || row[v][P - 1] < best)) best = row[v][P - 1];
    if (stack.empty()) break;
    const int u = stack.back();  // v joins its parent
    std::vector<int>& a = row[u];
    const std::vector<int>& b = row[v];
    std::vector<int> w(std::min<std::size_t>(a.size() + b.size(), P), 1 << 30);
    std::copy(a.begin(), a.end(), w.begin());
    for (std::size_t j = 0; j < a.size(); ++j) {
      for (std::size_t k = 0; k < b.size() && j + k + 1 < w.size(); ++k) {
        w[j + k + 1] = std::min(w[j + k + 1], a[j] + b[k] - 2);
      }
    }
    a.swap(w);
    size[u] += size[v];
    std::vector<int>().swap(row[v]);
  }
  std::printf("%d\n", best < 0 ? 99999 : best);
  return 0;
}
