// The labelling pass: for every node v under the root, F[v] = the number of
// ways to label v's subtree from 1..K with every node above each of its
// children, where a child whose running sum below a label is 0 modulo MOD
// contributes no factor (and a node none of whose children contributes gets 0
// for that label). Labels go in blocks of 16 * span; O(K * N) label steps in
// vector registers, memory O(N) plus log2(N) + 3 rows of a block whatever K.
#pragma once

#include "common/cpu.h"
#include "quellar/tables.h"

namespace quellar {

// The pass's switches: labels per lane of a block (span >= 1), and whether
// the label loops run in the CPU's 256-bit vectors.
struct Options {
  int span = 128;
  bool wide = common::Avx2();
};

// F for every node under nod. Needs DF(nod, tree). tick, when given, is told
// after each block how many of the labels are done.
void Rec(int nod, const Tree& tree, void (*tick)(double done, double total) = nullptr,
         const Options& options = Options());

}  // namespace quellar
