// Writes a benchmark tree to standard output as a parent list:
//   gen SHAPE NODES PARAM [SEED]
// SHAPE: random (each node under a uniformly chosen earlier one), binary,
// star, path, caterpillar (a path with a leaf on every spine node), broom (a
// path of half the nodes with the other half as leaves of its last node),
// deep (each node under one of the three before it).
// PARAM is K for quellar or P for tulm. Node 1 is always the root.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: gen random|binary|star|path|caterpillar|broom|deep NODES PARAM [SEED]\n");
    return 2;
  }
  const char* shape = argv[1];
  int n = std::atoi(argv[2]);
  std::mt19937 rng(argc > 4 ? std::atoi(argv[4]) : 1);
  std::printf("%d %s\n", n, argv[3]);
  for (int i = 2; i <= n; ++i) {
    int p = 1;
    if (std::strcmp(shape, "random") == 0) {
      p = 1 + static_cast<int>(rng() % (i - 1));
    } else if (std::strcmp(shape, "binary") == 0) {
      p = i / 2;
    } else if (std::strcmp(shape, "path") == 0) {
      p = i - 1;
    } else if (std::strcmp(shape, "caterpillar") == 0) {
      p = i % 2 == 0 ? (i > 2 ? i - 2 : 1) : i - 1;  // even nodes form the spine
    } else if (std::strcmp(shape, "broom") == 0) {
      p = i <= n / 2 ? i - 1 : n / 2 > 1 ? n / 2 : 1;
    } else if (std::strcmp(shape, "deep") == 0) {
      p = i - 1 - static_cast<int>(rng() % 3);
      if (p < 1) p = 1;
    } else if (std::strcmp(shape, "star") != 0) {
      std::fprintf(stderr, "gen: unknown shape %s\n", shape);
      return 2;
    }
    std::printf("%d %d\n", p, i);
  }
  return 0;
}
