// Writes a benchmark tree to standard output as a parent list:
//   gen SHAPE NODES PARAM [SEED [shuffled]]
// SHAPE is one of tests/shapes.h; PARAM is K for quellar or P for tulm.
// "shuffled" numbers nodes 2..n at random and puts the pairs in random
// order, as a user's file may have them. Node 1 is always the root.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "tests/shapes.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gen SHAPE NODES PARAM [SEED [shuffled]]\n");
    return 2;
  }
  std::mt19937 rng(argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u);
  const bool shuffled = argc > 5 && std::strcmp(argv[5], "shuffled") == 0;
  const std::string text =
      ShapeInput(argv[1], std::atoi(argv[2]), std::atoll(argv[3]), shuffled, rng);
  if (text.empty()) {
    std::fprintf(stderr, "gen: unknown shape %s\n", argv[1]);
    return 2;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
