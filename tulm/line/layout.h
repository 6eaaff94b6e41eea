// The tree under node 1 laid out by depth-first position, a node's heavy
// child (its child with the largest subtree, the lowest-numbered among
// equals) right after it and its light children after the heavy child's
// subtree, in increasing node order. A subtree is a run of positions and a
// heavy path a run of consecutive positions, so the passes over the layout
// read it front to back whatever the node numbers.
// Needs: the parent table and child counts as the reader left them, node 1
// on no cycle of parent links.
// Time: O(n), in passes that each read or write their tables in parallel,
// none following node numbers one after another. Memory: kLayoutBytes a
// node while it is made, then 12 bytes a node. Threads: the team's.
#pragma once

#include "common/table.h"
#include "common/threads.h"

namespace tulm {

struct Layout {
  int reached = 0;  // positions 1..reached: the nodes node 1 reaches
  int light = 0;    // a bound on the light edges on any way down: log2(reached) + 1
  long long mostSingle = 0, allSingle = 0;  // the largest single cut, and their sum
  // By position (entry 0 stands for none): the node there, its subtree's
  // size and its single cut.
  common::Table at, size, single;

  int Lift(int p) const { return single[p] - 2; }
  int Single(int p) const { return single[p]; }
  int Size(int p) const { return size[p]; }
  int FirstLight(int p) const { return size[p] > 1 ? NextLight(p, p + 1) : 0; }
  int NextLight(int p, int c) const {
    const int q = c + size[c];
    return q < p + size[p] ? q : 0;
  }
  // From light child c on, past the leaves of single cut 1 (a star's run of
  // positions, passed without a chain of reads): the first light child that
  // is none, 0 when none is left; leaves counts those passed.
  int PastLeaves(int p, int c, int& leaves) const {
    const int end = p + size[p];
    int d = c;
    while (d < end && size[d] == 1 && single[d] == 1) ++d;
    leaves += d - c;
    return d < end ? d : 0;
  }
};

// Bytes a node the layout takes while it is made, at most, besides t and
// sons: the child lists (8) and the tour's successors and order (16).
constexpr double kLayoutBytes = 24;

// Below this many nodes one thread lays a tree out.
constexpr int kLayAlone = 1 << 15;

// The layout of the tree under node 1 of n nodes, from the parent table and
// child counts as the reader left them (node 1 on no cycle of parent links),
// on the team from alone nodes on. The parent table is taken and given up as
// soon as the child lists are made.
Layout Lay(common::Table parent, const common::Table& counts, common::Team& team,
           int alone = kLayAlone);

}  // namespace tulm
