// Tables and the subtree merge pass of the cut tabulator.
//
// The reader fills n, P, the parent table t and the child counts sons; Plan()
// derives the child lists, subtree sizes and row layout; DF<Cell>(1) fills the
// rows of the cut table a<Cell>. Nodes are 1..n; index 0 stands for no node.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr int MARK = 99999;  // no connected piece of that size is known

extern int n;                          // nodes are 1..n
extern int P;                          // the wanted piece size
extern std::vector<int> t;             // parent of each node, 0 for none; n + 1000 entries
extern std::vector<int> sons;          // pairs naming the node as parent; n + 1000 entries
extern std::vector<int> nr;            // subtree size of a node reached from node 1, else 0
extern std::vector<int> kid;           // first child in increasing order, 0 for none
extern std::vector<int> nxt;           // next child of the same parent
extern std::vector<int> heavy;         // the child with the largest subtree (the first such)
extern std::vector<std::int64_t> off;  // where row v starts in a<Cell>

// Whether the merge loops run in the CPU's AVX2 vectors; set at start from
// what the CPU supports, and a test may turn it off.
extern bool wide;

// Cut table: row v holds a[off[v]] .. a[off[v] + nr[v] - 1] for the piece
// sizes 1..nr[v]; every larger size of row v, and every size of a node that
// node 1 does not reach, is the marker and takes no room. Cells are 16 bits
// when n <= 65535 (a cut never exceeds n) and 32 bits above.
// The cells are left uninitialised: the merge writes each before reading it.
template <class Cell>
inline std::unique_ptr<Cell[]> a;

// Builds kid, nxt, nr, heavy and off for the tree under node 1 and returns the
// number of cells the rows need. Needs t filled and node 1 on no cycle of
// parent links. O(n) time, no recursion.
std::int64_t Plan();

// Fills the rows of every node under v. Needs Plan() and a<Cell> holding the
// cells that Plan() asked for.
template <class Cell>
void DF(int v);

// The same rows without keeping them: calls done(v, row) with row holding
// sizes 1..nr[v] for every node v reached from node 1, children before their
// parent, each row valid only during the call. A node's heavy child merges
// first, its other children in increasing node order, so the rows are those
// of DF only while no cut can reach the marker (n < 99999). Needs Plan().
// Memory: StreamCells() cells plus a spare row of n + 1.
template <class Cell>
void Stream(const std::function<void(int, const Cell*)>& done);
std::int64_t StreamCells();

// Every table back to its start state.
void Clear();
