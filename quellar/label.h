// The labelling pass: for every node v under the root, F[v] = the number of
// ways to label v's subtree from 1..K with every node above each of its
// children, where a child whose running sum below a label is 0 modulo MOD
// contributes no factor (and a node none of whose children contributes gets 0
// for that label). Labels go in blocks of at most 16 * span; the answer is the
// same for every thread count.
// Needs: DF(nod, tree) on the same tree.
// Time: O(K * N) label steps, sixteen at a time in vector registers.
// Memory: O(N), and on each thread RowBytes(N), whatever K.
// Threads: the calling thread alone below 2^23 label steps (labels times inner
// nodes) or 128 inner nodes, else a wavefront on up to the team, a thread for
// every 64 inner nodes.
#pragma once

#include "common/cpu.h"
#include "common/threads.h"
#include "quellar/tables.h"

namespace quellar {

// The pass's switches, which a test turns: labels per lane of a block (span
// >= 1), whether the label loops run in the CPU's 256-bit vectors, and the
// threads: 0 lets the count choose (as above), n > 0 takes at most n of the
// team whatever the size.
struct Split {
  int span = 128;
  bool wide = common::Avx2();
  int threads = 0;
};

// Bytes one thread's rows take, for a tree of nodes nodes and the default
// span: the rows alive (one, and one more for each light inner child on a
// way down: at most log2(nodes) + 1) and the leaves' two rows.
double RowBytes(int nodes);

// F for every node under nod. tick, when given, is told on the calling thread
// after its blocks how many of the labels are done.
void Rec(int nod, const Tree& tree, common::Team& team,
         void (*tick)(double done, double total) = nullptr, const Split& split = Split());

}  // namespace quellar
