// The labelling pass: for every node v under the root, F[v] = the number of
// ways to label v's subtree from 1..K with every node above each of its
// children, where a child whose running sum below a label is 0 modulo MOD
// contributes no factor (and a node none of whose children contributes gets 0
// for that label). Labels go in blocks of at most 16 * span, on the team's
// threads as a wavefront once the count is large; the answer is the same for
// every thread count. O(K * N) label steps in vector registers, shared by the
// threads; memory O(N) plus threads * (log2(N) + 3) rows of a block whatever K.
#pragma once

#include "common/cpu.h"
#include "common/threads.h"
#include "quellar/tables.h"

namespace quellar {

// The pass's switches: labels per lane of a block (span >= 1), whether the
// label loops run in the CPU's 256-bit vectors, and the threads: 0 lets the
// count choose (the calling thread alone below a few million label steps or
// a few hundred inner nodes, else up to the team, a thread for every 64
// inner nodes), n > 0 takes at most n of the team whatever the size.
struct Options {
  int span = 128;
  bool wide = common::Avx2();
  int threads = 0;
};

// F for every node under nod. Needs DF(nod, tree). tick, when given, is told
// on the calling thread after its blocks how many of the labels are done.
void Rec(int nod, const Tree& tree, common::Team& team,
         void (*tick)(double done, double total) = nullptr, const Options& options = Options());

}  // namespace quellar
