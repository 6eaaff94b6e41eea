// WalkOf: a stack of the nodes still to visit, a node's light children
// pushed in reverse above its heavy one, so that they come out in increasing
// order and the heavy child last.
// Needs: the plan (Plan). Time: O(nodes). Memory: the walk's tables and
// the stack, at most the nodes it holds.
#include "tulm/piece/preorder.h"

#include <algorithm>
#include <cstddef>

namespace tulm {

Preorder WalkOf(const Tree& tree, const Answer& answer) {
  Preorder walk;
  if (answer.top == 0 || nr[answer.top] == 0) return walk;  // no top, or one node 1 does not reach
  std::vector<int> node, size, single;
  std::vector<int> todo{answer.top};
  while (!todo.empty()) {
    const int u = todo.back();
    todo.pop_back();
    node.push_back(u);
    size.push_back(nr[u]);
    single.push_back(Single(u));
    if (tree.heavy[u] != 0) todo.push_back(tree.heavy[u]);
    const std::size_t mark = todo.size();
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) {
      if (c != tree.heavy[u]) todo.push_back(c);
    }
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(mark), todo.end());
  }
  const std::size_t count = node.size();
  auto cells = std::make_shared<std::vector<int>>(std::move(node));
  cells->insert(cells->end(), size.begin(), size.end());
  cells->insert(cells->end(), single.begin(), single.end());
  walk.node = cells->data();
  walk.size = cells->data() + count;
  walk.single = cells->data() + 2 * count;
  walk.count = static_cast<int>(count);
  walk.held = std::move(cells);
  return walk;
}

}  // namespace tulm
