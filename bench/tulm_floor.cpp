// Floor for tulm's wall time: writes as many bytes as tulm would to
// "0-tulm.out", in blocks of 1 MiB, and does nothing else.
//   tulm_floor BYTES
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  long long left = argc > 1 ? std::atoll(argv[1]) : 0;
  std::vector<char> block(1 << 20, ' ');
  std::FILE* fout = std::fopen("0-tulm.out", "w");
  if (fout == nullptr) return 1;
  while (left > 0) {
    std::size_t len = left < static_cast<long long>(block.size()) ? left : block.size();
    if (std::fwrite(block.data(), 1, len, fout) != len) return 1;
    left -= static_cast<long long>(len);
  }
  return std::fclose(fout) == 0 ? 0 : 1;
}
