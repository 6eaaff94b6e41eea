// Tables of the cut tabulator and the plan of its passes.
//
// The reader fills n, P, the parent table t and the child counts sons; Plan()
// derives the child lists, subtree sizes, heavy children and units. Nodes
// are 1..n; index 0 stands for no node. Node 1 is the root.
//
// Cut table: row v holds, for the piece sizes s = 1..nr[v], the fewest tree
// edges with one end inside a connected set of s nodes whose topmost node is
// v. Every larger size, and every size of a node that node 1 does not reach,
// has no such set ("IN" in the report). A cut never exceeds n - 1, so rows
// are 16-bit cells while n <= 65536 and 32-bit cells above.
//
// Heavy paths and units: the heavy child of a node is its child with the
// largest subtree (the lowest-numbered among equals). Along a heavy path the
// row of a node is made from its heavy child's row in place, one cell in
// front of it: each cut plus the node's lift (its single cut less the two
// ends of the edge between them), then its other (light) children joined in.
// A node whose lift is 0 and that has no light child changes no cell: its
// heavy child's row stays whole behind its own. A unit is a node whose
// parent is not such a node (its unit top) with the run of nodes below it
// down its heavy path whose rows stay whole behind the top's: the row of
// each is the top's row from cell j on, j its distance from the top.
// Backed by tests/tulm_test.cpp.
#pragma once

#include <cstdint>
#include <vector>

namespace tulm {

constexpr int kSlack = 1000;  // node numbers up to n + 999 are accepted

extern int n;                   // nodes are 1..n
extern int P;                   // the wanted piece size
extern std::vector<int> t;      // parent of each node, 0 for none; n + kSlack entries
extern std::vector<int> sons;   // pairs naming the node as parent; n + kSlack entries
extern std::vector<int> nr;     // subtree size of a node reached from node 1, else 0
extern std::vector<int> kid;    // first child in increasing order, 0 for none
extern std::vector<int> nxt;    // next child of the same parent
extern std::vector<int> heavy;  // the heavy child, 0 for a leaf
extern std::vector<int> dep;    // depth below node 1
extern std::vector<int> head;   // top of the node's heavy path
extern std::vector<int> unit;   // top of the node's unit
extern std::vector<int> low;    // for a unit top: the lowest node of its unit
extern std::vector<int> order;  // the nodes reached from node 1, parents before children

// The answer, once a pass has it: the least cut for size P and the
// lowest-numbered node whose row has it; kNone and 0 when no row reaches P.
constexpr int kNone = 99999;
extern int best;
extern int bestTop;

// Offers cut c of a piece of P nodes topped by u; true when it becomes the
// answer (the least cut, 99999 and above included, then the lowest top).
inline bool Offer(int c, int u) {
  if (bestTop == 0 || c < best || (c == best && u < bestTop)) {
    best = c;
    bestTop = u;
    return true;
  }
  return false;
}

// Bytes the tables above take a node.
constexpr double kTableBytes = 2 * 4 + 10 * 4;

// The cut of the piece {u}: the pairs naming u as parent and the edge to its
// parent (node 1 has none).
inline int Single(int u) { return sons[u] + (u != 1 ? 1 : 0); }

// What joining u's heavy child's row adds to each of its cuts.
inline int Lift(int u) { return Single(u) - 2; }

// Whether u's step leaves its heavy child's row whole.
inline bool Free(int u) { return Lift(u) == 0 && kid[u] != 0 && nxt[kid[u]] == 0; }

// Builds kid, nxt, nr, heavy, dep, head, unit, low and order for the tree
// under node 1. Needs t and sons filled and node 1 on no cycle of parent
// links. O(n) time, no recursion.
void Plan();

// Every table back to its start state.
void Clear();

}  // namespace tulm
