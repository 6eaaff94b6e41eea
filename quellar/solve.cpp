// The root, then Link, DF and Rec from it; the root's running sum past K is
// the answer.
// Needs: a successful Read(). Time and memory: the passes'.
#include "quellar/solve.h"

namespace quellar {

int Solve(common::Team& team, void (*tick)(double done, double total), const Split& split) {
  int root = 0;  // the highest-numbered node without a parent
  for (int i = 1; i <= N; ++i) {
    if (T[i] == 0) root = i;
  }
  Tree tree = Link(root);
  DF(root, tree);
  // Rec needs only the child lists, leaf children and heavy children.
  std::vector<int>().swap(tree.order);
  std::vector<int>().swap(tree.nr);
  Rec(root, tree, team, tick, split);
  return F[root];
}

}  // namespace quellar
