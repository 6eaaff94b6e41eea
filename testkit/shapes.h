// Trees of named shapes as parent lists, for the tests and the benchmarks,
// made by the programs' own generator (common/generate/, where the shapes
// are described) under tulm's rules: node 1 is the root. Numbered
// "generated", each node comes after its parent and the pairs are in node
// order; "shuffled", nodes 2..n get their numbers at random, as a user's
// file may have them, and the pairs come in random order. The caller's rng
// gives the seed (one draw).
// Needs: nothing. Time: O(n). Memory: the text, some 12 bytes a node.
#pragma once

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/generate/generate.h"

// The shapes the tests go through (the generator has more: common::kShapeNames).
inline const char* const kShapes[] = {"random", "path",  "star",    "binary", "caterpillar",
                                      "broom",  "deep",  "branchy", "lobster"};

namespace testkit_detail {

inline common::ParentList ShapeList(const std::string& shape, int n, long long param,
                                    bool shuffled, std::uint64_t seed) {
  common::Wanted w;
  w.shape = shape;
  w.nodes = n;
  w.param = param;
  w.seed = seed;
  w.ordered = !shuffled;
  w.rules = common::kTulm;
  return common::MakeList(w);
}

}  // namespace testkit_detail

// The n - 1 pairs "parent child" of the shape, numbered and in the order as
// said above; empty for an unknown shape.
inline std::vector<std::pair<int, int>> ShapePairs(const std::string& shape, int n, bool shuffled,
                                                   std::mt19937& rng) {
  std::vector<std::pair<int, int>> pairs;
  if (common::ShapeIndex(shape) < 0 || n < 1) return pairs;
  for (const common::Pair& p : testkit_detail::ShapeList(shape, n, 1, shuffled, rng()).pairs) {
    pairs.emplace_back(p.parent, p.child);
  }
  return pairs;
}

// The input text "n param" and the n - 1 pairs of the shape; "" for an
// unknown shape.
inline std::string ShapeInput(const std::string& shape, int n, long long param, bool shuffled,
                              std::mt19937& rng) {
  if (common::ShapeIndex(shape) < 0 || n < 1) return "";
  common::ParentList list = testkit_detail::ShapeList(shape, n, param, shuffled, rng());
  std::string s = common::ListText(list);
  if (static_cast<int>(param) != param) {  // a parameter past 32 bits, as given
    s = std::to_string(n) + " " + std::to_string(param) + s.substr(s.find('\n'));
  }
  return s;
}

// A shape numbered as generated, from seed 1 (path, star, binary,
// caterpillar, broom and lobster need no random choice).
inline std::string ShapeInput(const std::string& shape, int n, long long param) {
  std::mt19937 rng(1);
  return ShapeInput(shape, n, param, false, rng);
}
