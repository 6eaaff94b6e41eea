// Tables and tree passes of the labelling counter.
//
// All state lives in whole-program tables of 32-bit integers, zero at start,
// indexed by node number 1..N (index 0 stands for no node). The driver fills
// N, K and the parent table T, then calls Link(), DF(root), Rec(root).
#pragma once

constexpr int CAP = 104;    // largest N, node number and label the tables hold
constexpr int MOD = 30011;  // every count is kept modulo this prime

extern int N;                    // nodes are 1..N
extern int K;                    // labels are 1..K
extern int T[CAP + 1];           // parent of each node, 0 for a node without one
extern int kid[CAP + 1];         // first child of each node, 0 for none
extern int nxt[CAP + 1];         // next child of the same parent, in increasing order
extern int nnod[CAP + 1];        // height of each subtree, in edges
extern int F[CAP + 1];           // running sum of a child's row below the current label
extern int M[CAP + 1][CAP + 1];  // M[v][k]: labellings of v's subtree with v labelled k

// Child lists from T: the children of v are the nodes i in 1..N with T[i] = v,
// listed in increasing order. O(N).
void Link();

// Heights of every subtree under nod. Needs Link(). O(size of the subtree),
// recursion as deep as the subtree is high (at most CAP).
void DF(int nod);

// Labelling table for every node under nod. Needs DF(nod). O(K * size).
void Rec(int nod);

// Every table back to its start state, so that a second tree in the same
// process is counted as a fresh run would count it.
void Clear();
