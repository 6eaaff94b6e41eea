// The labelling counter's tables, and Link and DF over the tree under a root.
// Needs: T read. Time: O(N), no recursion. Memory: the tables, kNodeBytes a node.
#include "quellar/tables.h"

#include <cstddef>

namespace quellar {

int N;
int K;
common::Table T;
std::vector<int> nnod;
std::vector<int> F;

Tree Link(int root) {
  Tree tree;
  static_cast<common::Children&>(tree) = common::ChildLists(T, N, 1);
  tree.order = common::Downward(root, tree);
  for (std::vector<int>* v : {&tree.nr, &tree.lv, &tree.hv}) v->assign(N + 1, 0);
  common::SizesAndHeavy(T, tree.order, tree, false, tree.nr, tree.hv, &tree.lv);
  return tree;
}

void DF(int nod, const Tree& tree) {
  nnod.assign(N + 1, 0);
  // Children before parents, each raising its parent's height.
  for (std::size_t at = tree.order.size(); at-- > 0;) {
    const int v = tree.order[at];
    // nod heads the order, so its height is final here and its parent entry goes unused.
    if (v == nod) return;
    const int p = T[v];
    if (nnod[v] + 1 > nnod[p]) nnod[p] = nnod[v] + 1;
  }
}

void Clear() {
  N = 0;
  K = 0;
  common::Table().swap(T);
  // Swapping with an empty temporary frees the storage, which clear() would keep.
  for (std::vector<int>* v : {&nnod, &F}) std::vector<int>().swap(*v);
}

}  // namespace quellar
