// The cut tabulator done the plain way, for comparison only: the plain merge
// of the tests (full rows of n + 1 integers, children found by scanning every
// node, each merge into a working copy of the row) and one stream insertion
// per field. Same bytes as tulm on valid input; no checks at all.
// Needs: a valid INPUT of a few thousand nodes at most. Time: O(n^3).
// Memory: the full table, (n + 1)^2 integers.
//   tulm_plain [INPUT [OUTPUT]]   (defaults tulm.in, 0-tulm.out)
#include <fstream>
#include <iomanip>

#include "testkit/tulm_reference.h"
#include "tulm/tree/tables.h"

int main(int argc, char** argv) {
  using namespace tulm;
  std::ifstream fin(argc > 1 ? argv[1] : "tulm.in");
  std::ofstream fout(argc > 2 ? argv[2] : "0-tulm.out");
  fin >> n >> P;
  t.assign(n + kSlack, 0);
  sons.assign(n + kSlack, 0);
  for (int i = 1; i < n; ++i) {
    int x, y;
    fin >> x >> y;
    t[y] = x;
    ++sons[x];
  }
  const CutTable cuts = PlainCuts();
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      if (cuts[i][j] == kNoPiece) {
        fout << std::setw(3) << "IN";
      } else {
        fout << std::setw(3) << cuts[i][j];
      }
    }
    fout << '\n';
  }
  fout << LeastOf(cuts) << '\n';
  return 0;
}
