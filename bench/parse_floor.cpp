// Floor for tulm --no-table's wall time: reads a parent list and parses its
// pairs into a parent table on one thread, and does nothing else.
// Needs: a valid INPUT. Time: O(n) on one thread. Memory: the file and a
// parent table (4 bytes a node).
//   parse_floor INPUT   (prints one entry of the table, so the work is kept)
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  std::FILE* f = std::fopen(argc > 1 ? argv[1] : "tulm.in", "rb");
  if (f == nullptr) return 1;
  std::vector<char> buf(1 << 16);
  std::vector<int> t;
  long long value = 0, tokens = 0;
  int n = 0, x = 0;
  bool inToken = false;
  for (std::size_t got; (got = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
    for (std::size_t i = 0; i < got; ++i) {
      const char c = buf[i];
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        inToken = true;
        continue;
      }
      if (!inToken) continue;
      ++tokens;  // a token ends: n, P, then parent, child, parent, child...
      if (tokens == 1) {
        n = static_cast<int>(value);
        t.assign(static_cast<std::size_t>(n) + 1000, 0);
      } else if (tokens > 2 && tokens % 2 == 1) {
        x = static_cast<int>(value);
      } else if (tokens > 2) {
        t[static_cast<std::size_t>(value)] = x;
      }
      value = 0;
      inToken = false;
    }
  }
  if (inToken && tokens > 1 && tokens % 2 == 1) t[static_cast<std::size_t>(value)] = x;
  std::printf("%d\n", n > 1 ? t[static_cast<std::size_t>(n)] : 0);
  return 0;
}
