// The cut tabulator done the plain way, for comparison only: the plain merge
// of the tests (full rows of n + 1 integers, children found by scanning every
// node, each merge into a working copy of the row) and one stream insertion
// per field. Same bytes as tulm on valid input; no checks at all.
#include <fstream>
#include <iomanip>

#include "passes.h"
#include "tulm_reference.h"

int main() {
  std::ofstream fout("0-tulm.out");
  std::ifstream fin("tulm.in");
  fin >> n >> P;
  t.assign(n + 1000, 0);
  sons.assign(n + 1000, 0);
  for (int i = 1; i < n; ++i) {
    int x, y;
    fin >> x >> y;
    t[y] = x;
    ++sons[x];
  }
  Table a = Plain().Run();
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (a[i][j] == MARK) {
        fout << std::setw(3) << "IN";
      } else {
        fout << std::setw(3) << a[i][j];
      }
    }
    fout << '\n';
  }
  int b = MARK;
  for (int i = 1; i <= n; ++i) {
    if (a[i][P] < b) b = a[i][P];
  }
  fout << b << '\n';
  fout.close();
  return 0;
}
