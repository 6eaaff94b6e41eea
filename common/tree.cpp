#include "common/tree.h"

#include <cstddef>

namespace common {

Children ChildLists(const std::vector<int>& parent, int n, int first) {
  Children c;
  c.kid.assign(static_cast<std::size_t>(n) + 1, 0);
  c.nxt.assign(static_cast<std::size_t>(n) + 1, 0);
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
  std::vector<int> order{root};
  for (std::size_t at = 0; at < order.size(); ++at) {
    for (int i = c.kid[static_cast<std::size_t>(order[at])]; i != 0;
         i = c.nxt[static_cast<std::size_t>(i)]) {
      order.push_back(i);
    }
  }
  return order;
}

}  // namespace common
