// The shapes of generated trees. Nodes are numbered here in generation order
// 1..n, node 1 the root and every other node's parent numbered below it, so
// that any node's parent is computed alone (the uniform shape reads a table).
//   random       each node under a uniformly chosen earlier one
//   uniform      a uniformly random labelled tree (a Poisson tree of n nodes)
//   path         each node under the one before
//   star         every node under the root
//   caterpillar  a path with a leaf on every spine node (even nodes the spine)
//   broom        a path of half the nodes, the other half leaves of its end
//   binary       node g under node g / 2
//   spider       about sqrt(n) legs of equal length from the root
//   lobster      a path with a leg of two nodes on every spine node
//   comb         a path of about sqrt(n) nodes, each over a tooth as long
//   deep         each node under one of the three before it
//   branchy      mostly a path, a quarter of the nodes under any earlier one
//   comet        a root over half the nodes as leaves and, last, a path of the rest
//   zigzag       a path whose nodes each have a light child, a path of two;
//                the heavy child comes first and last in turn
//   brush        a path whose nodes have 1, 2, ..., 48 leaves in turn
// On a spine (caterpillar, lobster, comb, comet, brush) the spine's next node
// is made last among its parent's children: the heavy child, but near the
// spine's end, is the highest-numbered.
// Needs: 1 <= n. Time: O(1) a parent; the uniform shape O(n) to make, in
// passes on the team. Memory: 4 bytes a node for the uniform shape (and a
// few MiB while it is made), none for the others. Threads: MakeShape's
// uniform shape on the team; the parents on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/generate/shuffle.h"

namespace common {

// Every shape's name, in a fixed order.
extern const char* const kShapeNames[];
extern const int kShapeCount;

// The index of a shape's name in kShapeNames, or -1.
int ShapeIndex(const std::string& name);

struct Shape {
  int kind = 0;  // index in kShapeNames
  std::uint64_t n = 1;
  std::uint64_t key[2] = {};  // the random shapes' draws
  std::uint64_t span = 1;     // a leg, a tooth, half the nodes: as the shape says
  Divisor bySpan;             // division by span
  // uniform: the parent of node g (0 for the root) at (g - 1 + turn) mod n.
  std::vector<std::uint32_t> parent;
  std::uint64_t turn = 0;
};

// A shape of n nodes under a seed; the uniform shape throws its balls on
// threads threads (the tree is the same for any number).
Shape MakeShape(int kind, std::uint64_t n, std::uint64_t seed, int threads);

// The most bytes MakeShape holds for a shape of n nodes on threads threads.
double ShapeBytes(int kind, std::uint64_t n, int threads);

// The parent of node g, 2 <= g <= n: below g.
std::uint64_t ParentOf(const Shape& s, std::uint64_t g);

// Asks for the memory ParentsOf will read for these nodes (the uniform
// shape's table, read at random), so that it is on its way.
void PrefetchParents(const Shape& s, const std::uint32_t* g, int count);

// The parents of count nodes at once: parent[i] = ParentOf(s, g[i]).
void ParentsOf(const Shape& s, const std::uint32_t* g, std::uint32_t* parent, int count);

}  // namespace common
