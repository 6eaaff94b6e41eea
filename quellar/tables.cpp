#include "quellar/tables.h"

#include <cstddef>

namespace quellar {

int N;
int K;
std::vector<int> T;
std::vector<int> nnod;
std::vector<int> F;

Tree Link(int root) {
  Tree tree;
  static_cast<common::Children&>(tree) = common::ChildLists(T, N, 1);
  tree.order = common::Downward(root, tree);
  for (std::vector<int>* v : {&tree.nr, &tree.lv, &tree.hv}) v->assign(N + 1, 0);
  for (std::size_t at = tree.order.size(); at-- > 0;) {  // children before parents
    const int v = tree.order[at];
    tree.nr[v] = 1;
    for (int i = tree.kid[v]; i != 0; i = tree.nxt[i]) {
      tree.nr[v] += tree.nr[i];
      if (tree.kid[i] == 0) ++tree.lv[v];
    }
    tree.hv[v] = common::Heavy(tree, tree.nr, v, false);
  }
  return tree;
}

void DF(int nod, const Tree& tree) {
  nnod.assign(N + 1, 0);
  for (std::size_t at = tree.order.size(); at-- > 0;) {
    const int v = tree.order[at];
    for (int i = tree.kid[v]; i != 0; i = tree.nxt[i]) {
      if (nnod[i] + 1 > nnod[v]) nnod[v] = nnod[i] + 1;
    }
    if (v == nod) return;
  }
}

void Clear() {
  N = 0;
  K = 0;
  for (std::vector<int>* v : {&T, &nnod, &F}) std::vector<int>().swap(*v);
}

}  // namespace quellar
