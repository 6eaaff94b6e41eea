// The labelling counter's tables, and the plan of its passes over the tree
// under the root S: child lists, the nodes parents first, subtree sizes, leaf
// children and heavy inner children (Link), and heights (DF). Nodes are 1..N,
// index 0 stands for no node.
// Needs: T read, every entry in 0..max(N, LOW).
// Time: O(N), no recursion. Memory: kNodeBytes a node.
#pragma once

#include <vector>

#include "common/table.h"
#include "common/tree.h"

namespace quellar {

constexpr int MOD = 30011;  // every count is kept modulo this prime
// Node numbers up to LOW are accepted as strays even when N is smaller.
constexpr int LOW = common::kQuellarLow;

extern int N;                  // nodes are 1..N
extern int K;                  // labels are 1..K
extern common::Table T;        // parent of each node, 0 for none; max(N, LOW) + 1 entries
extern std::vector<int> nnod;  // height of each subtree reached from the root, in edges
// F[v]: after Rec, the labellings of v's subtree with v labelled 1..K, modulo
// MOD, for every node reached from the root (0 for the others).
extern std::vector<int> F;

// The tree under the root, from T: the child lists of nodes 1..N, the nodes
// the root reaches (each after its parent), and for each of them its subtree
// size, its leaf children and its inner child with the largest subtree (the
// lowest-numbered among equals; 0 for none).
struct Tree : common::Children {
  std::vector<int> order, nr, lv, hv;
};

// Bytes the tables take a node at most: the eight tables here, with some
// room. Rec goes without order and nr, and its route takes 17 (at most three
// one-byte steps, a finished node of 12 bytes and its carry).
constexpr double kNodeBytes = 8 * 4 + 12;
static_assert(kNodeBytes >= 6 * 4 + 17, "Rec's tables and plan fit");

// The tree under root. Needs T read (every entry in 0..max(N, LOW)).
Tree Link(int root);

// nnod of every node under nod, the root tree was made from.
void DF(int nod, const Tree& tree);

// Every table back to its start state, so that a second tree in the same
// process is counted as a fresh run would count it.
void Clear();

}  // namespace quellar
