// A subtree in depth-first order, the form --piece and --dot read a tree in:
// from the layout as it lies (the heavy child first), or made from the plan
// in the walk's order (a node's light children in increasing order, the
// heavy one last).
// Needs: the plan (Plan) for WalkOf.
// Time: O(nodes) for WalkOf, no recursion. Memory: 12 bytes a node it holds.
#pragma once

#include <memory>
#include <vector>

#include "tulm/tree/tables.h"

namespace tulm {

// At each position from 0, each node's subtree right after it: the node
// there, its subtree's size and its single cut. It points into the tables it
// was made from (the layout's), or into tables it holds itself. Empty
// (count 0) when there is no subtree.
struct Preorder {
  const int* node = nullptr;
  const int* size = nullptr;
  const int* single = nullptr;
  int count = 0;
  std::shared_ptr<const std::vector<int>> held{};  // node, size and single one after another
};

// The answer's top's subtree in the walk's order, from the plan; empty when
// there is no top or node 1 does not reach it.
Preorder WalkOf(const Tree& tree, const Answer& answer);

}  // namespace tulm
