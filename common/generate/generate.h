// Input files on demand, for either program: a tree of a named shape
// (shapes.h) as a parent list, its nodes numbered and its pairs ordered at
// random unless asked in order, with, on request, the quirks the format gives
// a meaning to. The same request gives the same bytes on any machine, build
// and thread count. This file: the request, the list as a value (for small
// trees), and the pairs of a list computed one by one (for the writer).
//   Rules::kTulm     node 1 is the root; shuffled, nodes 2..n are numbered
//                    at random; ordered, in generation order.
//   Rules::kQuellar  the root is the highest-numbered node without a parent;
//                    shuffled, any node may be the root; ordered, node g of
//                    the generation is numbered N + 1 - g (the root is N).
// Quirks, each in the meaning the programs document: a pair whose parent is
// outside 1..n (its child's subtree then hangs under no node), a pair whose
// child is outside 1..n (tulm counts it at the parent), a child named twice
// (the later pair wins; the node it replaced is left without a parent), a
// cycle of parent links (a node's pair naming a node of its own subtree),
// and, for tulm, node 1 given a parent outside 1..n. Numbers outside 1..n
// stay within what the program reads (tulm 0..n + 999, quellar
// 0..max(N, 104)); tulm's node 1 is never on a cycle, quellar's root stays
// the highest-numbered node without a parent.
// Needs: a request that Refusal passes. Time: O(n) for a list; O(1) a pair,
// three shuffles' lookups. Memory: the list; a draft holds its shuffles'
// tables (for up to 65536 nodes), the uniform shape's parents and the quirks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/generate/shapes.h"
#include "common/generate/shuffle.h"

namespace common {

enum class Rules { kQuellar, kTulm };

// The most nodes a request may ask for.
constexpr long long kMostNodes = 2000000000;

// What --generate is asked for.
struct Wanted {
  std::string shape = "random";
  long long nodes = 10;
  long long param = 0;  // P or K: DefaultParam(rules, nodes) when none is given
  std::uint64_t seed = 1;
  bool ordered = false;
  bool quirks = false;
  Rules rules = Rules::kTulm;
};

// The parameter when none is given: tulm's P = (n + 1) / 2, quellar's K = N.
long long DefaultParam(Rules rules, long long nodes);

// "" when w can be made, else what is wrong, as a usage error says it
// ("unknown shape tree", "--nodes needs a number from 1 to 2000000000",
// "--param needs a number from 1 to n = 10").
std::string Refusal(const Wanted& w);

struct Pair {
  int parent;
  int child;
};

// A tree as an input file holds it.
struct ParentList {
  int count = 0;  // n or N
  int param = 0;  // P or K
  std::vector<Pair> pairs;  // count - 1 of them, in file order
};

// The list --generate writes for w, in memory.
ParentList MakeList(const Wanted& w);

// Its bytes: "count param\n", then "parent child\n" for each pair.
std::string ListText(const ParentList& list);

// A quirk: the pair at place `at` of the file, changed.
struct Quirk {
  std::uint64_t at;
  Pair pair;
};

// What the pairs of a request are made from.
struct Draft {
  Wanted wanted;
  std::uint64_t n = 1;
  Shape shape;
  bool shuffled = false;
  Shuffle names;  // shuffled: tulm's nodes 2..n, or quellar's 1..N
  Shuffle order;  // shuffled: the generation index of the child at each place
  std::vector<Quirk> quirks;  // by place
};

// The draft of a request (threads: for the uniform shape's making).
Draft MakeDraft(const Wanted& w, int threads);

// The bytes MakeDraft holds for w, beyond its small tables.
double DraftBytes(const Wanted& w);

// The number of node g of the generation (1 <= g <= n) in the file.
inline std::uint64_t NameOf(const Draft& d, std::uint64_t g) {
  if (d.wanted.rules == Rules::kTulm) {
    return d.shuffled && g > 1 ? 2 + Shuffled(d.names, g - 2) : g;
  }
  return d.shuffled ? 1 + Shuffled(d.names, g - 1) : d.n + 1 - g;
}

// The generation index of the child of the pair at place q, 0 <= q < n - 1.
inline std::uint64_t ChildAt(const Draft& d, std::uint64_t q) {
  return d.shuffled ? 2 + Shuffled(d.order, q) : q + 2;
}

// The pair at place q of the plain tree (quirks aside).
inline Pair PlainPairAt(const Draft& d, std::uint64_t q) {
  const std::uint64_t g = ChildAt(d, q);
  return Pair{static_cast<int>(NameOf(d, ParentOf(d.shape, g))), static_cast<int>(NameOf(d, g))};
}

// "n param\n".
std::string HeadText(const Draft& d);

// Writes the decimal digits of v at p; past them. At most 11 characters.
char* PutNumber(char* p, long long v);

}  // namespace common
