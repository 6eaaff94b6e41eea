// The cut tabulator's tables, the plan of its passes over the tree under node
// 1 (child lists, heavy paths and units), and the answer a pass returns.
// Nodes are 1..n, index 0 stands for no node; node 1 is the root whatever
// parent the input gives it.
// Needs: t and sons read. Time: Plan O(n), no recursion. Memory: kTableBytes a node.
#pragma once

#include <limits>
#include <vector>

#include "common/table.h"
#include "common/tree.h"

namespace tulm {

constexpr int kSlack = common::kTulmSlack;  // node numbers up to n + 999 are accepted

// Above every cut, in a cell of the merges' width: a cell yet to be filled.
template <class Cell>
constexpr Cell kAboveCuts = std::numeric_limits<Cell>::max();

extern int n;                  // nodes are 1..n
extern int P;                  // the wanted piece size
extern common::Table t;       // parent of each node, 0 for none; n + kSlack entries
extern common::Table sons;    // pairs naming the node as parent; n + kSlack entries
extern std::vector<int> nr;    // subtree size of a node reached from node 1, else 0 (Plan)

// The tree under node 1. The heavy child of a node is its child with the
// largest subtree (the lowest-numbered among equals); a heavy path runs from
// its head down through heavy children. A node's row is made from its heavy
// child's in place, one cell in front; a node that is Free changes no cell
// of it. A unit is a node whose parent is not Free (the unit's top) with the
// run below it down its heavy path whose rows stay whole behind the top's.
struct Tree : common::Children {
  std::vector<int> heavy;  // the heavy child, 0 for a leaf
  std::vector<int> dep;    // depth below node 1
  std::vector<int> head;   // top of the node's heavy path
  std::vector<int> unit;   // top of the node's unit
  std::vector<int> low;    // for a unit top: the lowest node of its unit
  std::vector<int> order;  // the nodes reached from node 1, parents before children
};

// The answer of a pass: the least cut for size P and the lowest-numbered
// node whose row has it; kNone and 0 when no row reaches P.
constexpr int kNone = 99999;
struct Answer {
  int cut = kNone;
  int top = 0;
};

// Offers cut c of a piece of P nodes topped by u; true when it becomes the
// answer (the least cut, 99999 and above included, then the lowest top).
inline bool Offer(Answer& a, int c, int u) {
  if (a.top == 0 || c < a.cut || (c == a.cut && u < a.top)) {
    a.cut = c;
    a.top = u;
    return true;
  }
  return false;
}

// Bytes the reader's tables and the plan take a node.
constexpr double kTableBytes = 2 * 4 + 10 * 4;

// The cut of the piece {u}: the pairs naming u as parent and the edge to its
// parent (node 1 has none).
inline int Single(int u) { return sons[u] + (u != 1 ? 1 : 0); }

// What joining u's heavy child's row adds to each of its cuts.
inline int Lift(int u) { return Single(u) - 2; }

// Whether u's step leaves its heavy child's row whole.
inline bool Free(const Tree& tree, int u) {
  return Lift(u) == 0 && tree.kid[u] != 0 && tree.nxt[tree.kid[u]] == 0;
}

// The tree under node 1, and nr. Needs t and sons read and node 1 on no cycle
// of parent links.
Tree Plan();

// Every table back to its start state.
void Clear();

}  // namespace tulm
