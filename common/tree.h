// What both programs build from a parent table: child lists in increasing
// node order, the nodes a root reaches parents first, and the heavy child.
// A node is reached only from the node its parent entry names, so cycles and
// strays are never entered. Time O(n), no recursion.
#pragma once

#include <vector>

namespace common {

// kid[v]: the first child of v, 0 for none; nxt[c]: the next child of c's
// parent. The children of v are the nodes c in first..n with parent[c] = v,
// in increasing order.
struct Children {
  std::vector<int> kid, nxt;
};

// Child lists of nodes 1..n (entries 0..n), from parent entries of nodes
// first..n (first = 2 leaves node 1 a root whatever its entry says).
Children ChildLists(const std::vector<int>& parent, int n, int first);

// The nodes under root, root first, each after its parent (breadth first).
std::vector<int> Downward(int root, const Children& c);

// The heavy child of v: its child with the largest size, the first in the
// list among equals; leaf children count only when leaves is set. 0 for none.
inline int Heavy(const Children& c, const std::vector<int>& size, int v, bool leaves) {
  int h = 0;
  for (int i = c.kid[v]; i != 0; i = c.nxt[i]) {
    if (!leaves && c.kid[i] == 0) continue;
    if (h == 0 || size[i] > size[h]) h = i;
  }
  return h;
}

}  // namespace common
