// Trees of named shapes as parent lists, for the tests and the benchmarks.
//   random       each node under a uniformly chosen earlier one
//   path         each node under the one before
//   star         every node under node 1
//   binary       node i under node i / 2
//   caterpillar  a path with a leaf on every spine node (even nodes form the spine)
//   broom        a path of half the nodes, the other half leaves of its last node
//   deep         each node under one of the three before it
//   branchy      mostly a path, a quarter of the nodes under any earlier one
//   lobster      a path with a leg of two nodes on every spine node
// Node 1 is the root. Numbered "generated", each node comes after its parent
// and the pairs are in node order; "shuffled", nodes 2..n get their numbers
// at random, as a user's file may have them, and the pairs come in random
// order.
#pragma once

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

inline const char* const kShapes[] = {"random", "path",  "star",    "binary",
                                      "caterpillar", "broom", "deep", "branchy", "lobster"};

// Parents of nodes 2..n (parent[i] for node i), in generation order; empty
// for an unknown shape.
inline std::vector<int> ShapeParents(const std::string& shape, int n, std::mt19937& rng) {
  std::vector<int> parent(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 2; i <= n; ++i) {
    int p;
    if (shape == "random") {
      p = 1 + static_cast<int>(rng() % static_cast<unsigned>(i - 1));
    } else if (shape == "path") {
      p = i - 1;
    } else if (shape == "star") {
      p = 1;
    } else if (shape == "binary") {
      p = i / 2;
    } else if (shape == "caterpillar") {
      p = i % 2 == 0 ? (i > 2 ? i - 2 : 1) : i - 1;
    } else if (shape == "broom") {
      p = i <= n / 2 ? i - 1 : std::max(1, n / 2);
    } else if (shape == "deep") {
      p = std::max(1, i - 1 - static_cast<int>(rng() % 3));
    } else if (shape == "branchy") {
      p = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % static_cast<unsigned>(i - 1)) : i - 1;
    } else if (shape == "lobster") {  // nodes 3k + 1 form the spine, 3k + 2 and 3k + 3 its leg
      p = (i - 1) % 3 == 0 ? i - 3 : i - 1;
    } else {
      return {};
    }
    parent[static_cast<std::size_t>(i)] = p;
  }
  return parent;
}

// The n - 1 pairs "parent child" of the shape, numbered and in the order as
// said above; empty for an unknown shape.
inline std::vector<std::pair<int, int>> ShapePairs(const std::string& shape, int n, bool shuffled,
                                                   std::mt19937& rng) {
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> parent = ShapeParents(shape, n, rng);
  if (parent.empty()) return pairs;
  std::vector<int> name(static_cast<std::size_t>(n) + 1);
  std::iota(name.begin(), name.end(), 0);
  if (shuffled) std::shuffle(name.begin() + 2, name.end(), rng);
  pairs.reserve(static_cast<std::size_t>(n));
  for (int i = 2; i <= n; ++i) {
    pairs.emplace_back(name[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])],
                       name[static_cast<std::size_t>(i)]);
  }
  if (shuffled) std::shuffle(pairs.begin(), pairs.end(), rng);
  return pairs;
}

// The input text "n param" and the n - 1 pairs of the shape; "" for an
// unknown shape.
inline std::string ShapeInput(const std::string& shape, int n, long long param, bool shuffled,
                              std::mt19937& rng) {
  const std::vector<std::pair<int, int>> pairs = ShapePairs(shape, n, shuffled, rng);
  if (pairs.empty() && n > 1) return "";
  std::string s = std::to_string(n) + " " + std::to_string(param) + "\n";
  for (auto [x, y] : pairs) s += std::to_string(x) + " " + std::to_string(y) + "\n";
  return s;
}

// A shape that needs no random choice (path, star, binary, caterpillar,
// broom) in generation order.
inline std::string ShapeInput(const std::string& shape, int n, long long param) {
  std::mt19937 rng(1);
  return ShapeInput(shape, n, param, false, rng);
}
