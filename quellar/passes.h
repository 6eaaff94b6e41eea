// Tables and tree passes of the labelling counter.
//
// All state lives in whole-program tables indexed by node number 1..N (index 0
// stands for no node), sized by the reader. The driver fills N, K and the
// parent table T, then calls Link(), DF(root), Rec(root).
#pragma once

#include <cstdint>
#include <vector>

namespace quellar {

constexpr int MOD = 30011;  // every count is kept modulo this prime
constexpr int LOW = 104;    // node numbers up to this are accepted as strays even when N is smaller

extern int N;                  // nodes are 1..N
extern int K;                  // labels are 1..K
extern std::vector<int> T;     // parent of each node, 0 for none; max(N, LOW) + 1 entries
extern std::vector<int> kid;   // first child of each node (nodes 1..N only), 0 for none
extern std::vector<int> nxt;   // next child of the same parent, in increasing order
extern std::vector<int> nnod;  // height of each subtree reached from the root, in edges
extern std::vector<int> nr;    // size of each subtree reached from the root
extern std::vector<int> lv;    // leaf children of each node
extern std::vector<int> hv;    // the inner child with the largest subtree, 0 for none
// F[v]: after Rec, the labellings of v's subtree with v labelled 1..K, modulo
// MOD, for every node reached from the root. During Rec it carries the same
// sum over the labels done so far.
extern std::vector<int> F;

// Bytes the tables take a node: the seven tables of Link and DF, DF's order
// and the plan of Rec (at most three steps a node).
constexpr double kNodeBytes = 7 * 4 + 4 + 3 * 4;

// Labels are worked in blocks of 16 * span; rows hold one block. 128 unless a
// test wants many small blocks (span >= 1).
extern int span;
// Whether the label loops run in the CPU's 256-bit vectors; set at start from
// what the CPU supports, and a test may turn it off.
extern bool wide;

// Child lists from T: the children of v are the nodes i in 1..N with T[i] = v,
// listed in increasing order. O(N).
void Link();

// Heights, sizes, leaf children and heavy inner child of every node under nod.
// Needs Link(). O(size of the subtree), no recursion.
void DF(int nod);

// F for every node under nod. Needs DF(nod). O(K * size) label steps in
// rows of one block, so memory does not grow with K. tick, when given, is
// told after each block how many of the labels are done.
void Rec(int nod, void (*tick)(double done, double total) = nullptr);

// Every table back to its start state, so that a second tree in the same
// process is counted as a fresh run would count it.
void Clear();

}  // namespace quellar
