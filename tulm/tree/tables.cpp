// tulm's tables, and the plan of the tree under node 1 from them.
// Needs: t and sons read, node 1 on no cycle of parent links.
// Time: O(n), no recursion. Memory: kTableBytes a node.
#include "tulm/tree/tables.h"

#include <cstddef>

namespace tulm {

int n;
int P;
common::Table t;
common::Table sons;
std::vector<int> nr;

Tree Plan() {
  Tree tree;
  static_cast<common::Children&>(tree) = common::ChildLists(t, n, 2);
  for (std::vector<int>* v : {&tree.heavy, &tree.dep, &tree.head, &tree.unit, &tree.low, &nr}) {
    v->assign(n + 1, 0);
  }
  tree.order = common::Downward(1, tree);
  for (int v : tree.order) {
    for (int c = tree.kid[v]; c != 0; c = tree.nxt[c]) tree.dep[c] = tree.dep[v] + 1;
  }
  common::SizesAndHeavy(t, tree.order, tree, true, nr, tree.heavy);
  for (int v : tree.order) {
    const int p = v == 1 ? 0 : t[v];
    const bool top = p == 0 || tree.heavy[p] != v;
    tree.head[v] = top ? v : tree.head[p];
    tree.unit[v] = top || !Free(tree, p) ? v : tree.unit[p];
    tree.low[tree.unit[v]] = v;  // parents come first: the last one met is the lowest
  }
  return tree;
}

void Clear() {
  n = 0;
  P = 0;
  common::Table().swap(t);
  common::Table().swap(sons);
  std::vector<int>().swap(nr);
}

}  // namespace tulm
