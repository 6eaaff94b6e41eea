// Writes a benchmark tree to standard output as a parent list:
//   gen SHAPE NODES PARAM [SEED [shuffled]]
// SHAPE is one of testkit/shapes.h; PARAM is K for quellar or P for tulm.
// "shuffled" numbers nodes 2..n at random and puts the pairs in random
// order, as a user's file may have them. Node 1 is always the root. The text
// is written as it is made: 10^8 nodes take about 1.7 GB and 20 bytes a node
// of memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testkit/shapes.h"

namespace {

// Appends v in decimal at p; past it.
char* Put(char* p, long long v) {
  char digits[24];
  int k = 0;
  const bool minus = v < 0;
  unsigned long long u = minus ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    digits[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (minus) *p++ = '-';
  while (k > 0) *p++ = digits[--k];
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gen SHAPE NODES PARAM [SEED [shuffled]]\n");
    return 2;
  }
  std::mt19937 rng(argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u);
  const bool shuffled = argc > 5 && std::strcmp(argv[5], "shuffled") == 0;
  const int n = std::atoi(argv[2]);
  if (ShapeParents(argv[1], 2, rng).empty()) {
    std::fprintf(stderr, "gen: unknown shape %s\n", argv[1]);
    return 2;
  }
  rng.seed(argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u);
  const std::vector<std::pair<int, int>> pairs = ShapePairs(argv[1], n, shuffled, rng);
  std::vector<char> buf(1 << 20);
  char* p = buf.data();
  p = Put(p, n);
  *p++ = ' ';
  p = Put(p, std::atoll(argv[3]));
  *p++ = '\n';
  for (const auto& [x, y] : pairs) {
    if (p > buf.data() + buf.size() - 32) {
      std::fwrite(buf.data(), 1, static_cast<std::size_t>(p - buf.data()), stdout);
      p = buf.data();
    }
    p = Put(p, x);
    *p++ = ' ';
    p = Put(p, y);
    *p++ = '\n';
  }
  std::fwrite(buf.data(), 1, static_cast<std::size_t>(p - buf.data()), stdout);
  return 0;
}
