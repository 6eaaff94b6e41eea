// Inputs for the tests of tulm's passes: a text through the reader on one
// thread (the tables filled and the tree planned), the same text with another
// piece size, random inputs with strays (and small trees for brute force
// checks, of a shape or random), and the builds of the loops to try.
// Needs: nothing. Time: the reader's and the plan's, O(n). Memory: the
// reader's tables and the plan.
#pragma once

#include <unistd.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/threads.h"
#include "testkit/shapes.h"
#include "testkit/text_file.h"
#include "tulm/tree/read.h"
#include "tulm/tree/tables.h"

namespace tulm {

// Loads input text through the reader and plans into tree; false when it is
// refused.
inline bool Load(const std::string& text, Tree& tree) {
  Clear();
  const int fd = TextFile(text);
  common::Team one{1};
  const bool ok = Read(fd, one).empty();
  close(fd);
  if (ok) tree = Plan();
  return ok;
}

// The input with its piece size set to p.
inline std::string WithP(const std::string& text, int p) {
  const std::size_t space = text.find(' '), end = text.find('\n');
  return text.substr(0, space + 1) + std::to_string(p) + text.substr(end);
}

// The loops' builds to try: the base one, and AVX2 where the CPU has it.
inline std::vector<bool> Builds() {
  return common::Avx2() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// A random input: mostly a tree hanging from node 1, with some pairs naming a
// child twice, a node 0, numbers past n, or a parent below its child.
inline std::string RandomInput(std::mt19937& rng, int nodes) {
  std::string s = std::to_string(nodes) + " " + std::to_string(1 + rng() % nodes) + "\n";
  for (int i = 1; i < nodes; ++i) {
    int y = i + 1;
    int x = 1 + static_cast<int>(rng() % i);
    switch (rng() % 12) {
      case 0:
        y = static_cast<int>(rng() % (nodes + 1));
        break;
      case 1:
        y = nodes + 1 + static_cast<int>(rng() % 999);
        break;
      case 2:
        x = static_cast<int>(rng() % (nodes + 1000));
        break;
      case 3:
        x = 0;
        break;
      default:
        break;
    }
    s += std::to_string(x) + " " + std::to_string(y) + "\n";
  }
  return s;
}

// A small input of round `round` of a brute-force check: 1..most nodes
// (drawn first, into nodes), every `every`-th round a shape in turn
// numbered at random, the others RandomInput's.
inline std::string SmallInput(std::mt19937& rng, int round, int most, int every, int& nodes) {
  nodes = 1 + static_cast<int>(rng() % most);
  const int shapes = static_cast<int>(std::size(kShapes));
  return round % every == 0 ? ShapeInput(kShapes[round / every % shapes], nodes, 1, true, rng)
                            : RandomInput(rng, nodes);
}

// The rows as Gather and RowOf give them, spelt out, rows kept within budget

}  // namespace tulm
