// Child lists, the nodes a root reaches, subtree sizes and heavy children
// (tree.h), in loops.
// Needs: a parent table of n + 1 entries. Time: O(n). Memory: O(n).
#include "common/tree.h"

#include <cstddef>

namespace common {

Children ChildLists(const Table& parent, int n, int first) {
  Children c;
  c.kid.assign(static_cast<std::size_t>(n) + 1, 0);
  c.nxt.assign(static_cast<std::size_t>(n) + 1, 0);
  // Each node goes on the front of its parent's list, so counting down leaves the lists
  // increasing: children 3 and 5 go in as 5, then 3 ahead of 5.
  for (int i = n; i >= first; --i) {
    const int p = parent[static_cast<std::size_t>(i)];
    if (p >= 1 && p <= n) {
      c.nxt[static_cast<std::size_t>(i)] = c.kid[static_cast<std::size_t>(p)];
      c.kid[static_cast<std::size_t>(p)] = i;
    }
  }
  return c;
}

std::vector<int> Downward(int root, const Children& c) {
  const int* kid = c.kid.data();
  const int* nxt = c.nxt.data();
  std::vector<int> order(c.kid.size());
  std::size_t end = 0;
  order[end++] = root;
  for (std::size_t at = 0; at < end; ++at) {
    // order is also the queue: at reads behind end.
    for (int i = kid[order[at]]; i != 0; i = nxt[i]) order[end++] = i;
  }
  order.resize(end);
  return order;
}

void SizesAndHeavy(const Table& parent, const std::vector<int>& order, const Children& c,
                   bool leafHeavy, std::vector<int>& size, std::vector<int>& heavy,
                   std::vector<int>* leafKids) {
  // Children before parents: a node's subtree is whole when it is met, and
  // the children of a node are met from the highest-numbered down.
  for (std::size_t at = order.size(); at-- > 0;) {
    const int v = order[at];
    ++size[v];
    if (at == 0) break;
    const int p = parent[v];
    size[p] += size[v];
    const bool leaf = c.kid[v] == 0;
    if (leaf && leafKids != nullptr) ++(*leafKids)[p];
    if ((leafHeavy || !leaf) && (heavy[p] == 0 || size[v] >= size[heavy[p]])) heavy[p] = v;
  }
}

}  // namespace common
