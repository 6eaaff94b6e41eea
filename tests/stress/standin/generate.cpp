/*
 * Builds a tree of a wanted shape and prints it as text. MakeList first gives every node but 1 a
 * smaller-numbered parent, then, unless order is asked for, renames the nodes and shuffles the
 * pairs. One generator state runs through these steps, so equal requests give equal lists.
 */
#include "common/generate/generate.h"

#include <utility>

namespace common {

const char* const kShapeNames[] = {"random", "path", "star", "binary", "caterpillar"};
// Must not exceed the number of names above, since ShapeIndex reads that far.
const int kShapeCount = 5;

int ShapeIndex(const std::string& name) {
  for (int i = 0; i < kShapeCount; ++i) {
    if (name == kShapeNames[i]) return i;
  }
  return -1;
}

long long DefaultParam(Rules rules, long long nodes) {
  // The half rounds up: 9 nodes give 5.
  return rules == Rules::kTulm ? (nodes + 1) / 2 : nodes;
}

namespace {

std::uint64_t Next(std::uint64_t& s) {
  std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

ParentList MakeList(const Wanted& w) {
  ParentList l;
  const int n = static_cast<int>(w.nodes);
  l.count = n;
  l.param = static_cast<int>(w.param);
  std::uint64_t s = w.seed * 1000003 + static_cast<std::uint64_t>(n);
  std::vector<int> parent(static_cast<std::size_t>(n) + 1, 0);
  for (int v = 2; v <= n; ++v) {
    // Node 1 stays the parent for star, and for a name that no branch below matches.
    int p = 1;
    if (w.shape == "random") p = 1 + static_cast<int>(Next(s) % static_cast<std::uint64_t>(v - 1));
    if (w.shape == "path") p = v - 1;
    if (w.shape == "binary") p = v / 2;
    // Even nodes carry on the spine and odd ones hang from it: 1-2-4-6, with 3 on 2 and 5 on 4.
    if (w.shape == "caterpillar") p = v % 2 == 0 ? (v > 2 ? v - 2 : 1) : v - 1;
    parent[static_cast<std::size_t>(v)] = p;
  }
  // Numbers: tulm keeps node 1 the root; quellar's root gets any number.
  std::vector<int> name(static_cast<std::size_t>(n) + 1);
  for (int v = 1; v <= n; ++v) name[static_cast<std::size_t>(v)] = v;
  if (!w.ordered) {
    const int from = w.rules == Rules::kTulm ? 2 : 1;
    for (int v = n; v > from; --v) {
      // u lies in from..v, so numbers below from never move and the names stay a permutation.
      const int u = from + static_cast<int>(Next(s) % static_cast<std::uint64_t>(v - from + 1));
      std::swap(name[static_cast<std::size_t>(v)], name[static_cast<std::size_t>(u)]);
    }
  }
  for (int v = 2; v <= n; ++v) {
    l.pairs.push_back({name[static_cast<std::size_t>(parent[static_cast<std::size_t>(v)])],
                       name[static_cast<std::size_t>(v)]});
  }
  if (!w.ordered) {
    for (std::size_t i = l.pairs.size(); i > 1; --i) {
      std::swap(l.pairs[i - 1], l.pairs[Next(s) % i]);
    }
  }
  return l;
}

std::string ListText(const ParentList& list) {
  std::string s = std::to_string(list.count) + " " + std::to_string(list.param) + "\n";
  for (const Pair& p : list.pairs) s += std::to_string(p.parent) + " " + std::to_string(p.child) + "\n";
  return s;
}

}  // namespace common
