// What both programs build from a parent table: child lists in increasing
// node order, the nodes a root reaches parents first, subtree sizes and the
// heavy child.
// A node is reached only from the node its parent entry names, so cycles and
// strays are never entered.
// Needs: a parent table of n + 1 entries. Time: O(n), no recursion.
// Memory: O(n).
#pragma once

#include <vector>

#include "common/table.h"

namespace common {

// kid[v]: the first child of v, 0 for none; nxt[c]: the next child of c's
// parent. The children of v are the nodes c in first..n with parent[c] = v,
// in increasing order.
struct Children {
  std::vector<int> kid, nxt;
};

// Child lists of nodes 1..n (entries 0..n), from parent entries of nodes
// first..n (first = 2 leaves node 1 a root whatever its entry says).
Children ChildLists(const Table& parent, int n, int first);

// The nodes under root, root first, each after its parent (breadth first).
std::vector<int> Downward(int root, const Children& c);

// Subtree sizes of the nodes in order (Downward's) into size, and the heavy
// child of each into heavy: its child with the largest subtree, the
// lowest-numbered among equals, leaf children counted only when leafHeavy is
// set; 0 for none. leafKids, when given, gets each node's leaf children. All
// three come sized and zeroed; parent is the table the lists were made from.
void SizesAndHeavy(const Table& parent, const std::vector<int>& order, const Children& c,
                   bool leafHeavy, std::vector<int>& size, std::vector<int>& heavy,
                   std::vector<int>* leafKids = nullptr);

}  // namespace common
