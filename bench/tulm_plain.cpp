// The cut tabulator done the plain way, for comparison only: full rows of
// n + 1 integers for n + 1000 nodes, children found by scanning every node,
// each merge into a working copy of the row, one stream insertion per field.
// Same bytes as tulm on valid input; no checks at all.
#include <fstream>
#include <iomanip>
#include <vector>

namespace {

std::ofstream fout("0-tulm.out");
int n, P;
std::vector<int> t, sons, nr;
std::vector<std::vector<int>> a;

void DF(int v) {
  ++nr[v];
  a[v][1] = sons[v] + (v != 1 ? 1 : 0);
  for (int i = 1; i <= n; ++i) {
    if (t[i] != v) continue;
    DF(i);
    std::vector<int> w = a[v];
    for (int j = 1; j <= nr[v]; ++j) {
      for (int k = 1; k <= nr[i]; ++k) {
        if (a[v][j] + a[i][k] - 2 < w[j + k]) w[j + k] = a[v][j] + a[i][k] - 2;
      }
    }
    a[v] = w;
    nr[v] += nr[i];
  }
}

}  // namespace

int main() {
  std::ifstream fin("tulm.in");
  fin >> n >> P;
  a.resize(n + 1000);
  t.assign(n + 1000, 0);
  sons.assign(n + 1000, 0);
  nr.assign(n + 1000, 0);
  for (int i = 1; i < n; ++i) {
    int x, y;
    fin >> x >> y;
    t[y] = x;
    ++sons[x];
    a[i].assign(n + 1, 0);
  }
  a[n].assign(n + 1, 0);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) a[i][j] = 99999;
  }
  DF(1);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (a[i][j] == 99999) {
        fout << std::setw(3) << "IN";
      } else {
        fout << std::setw(3) << a[i][j];
      }
    }
    fout << '\n';
  }
  int b = 99999;
  for (int i = 1; i <= n; ++i) {
    if (a[i][P] < b) b = a[i][P];
  }
  fout << b << '\n';
  fout.close();
  return 0;
}
