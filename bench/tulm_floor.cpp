// Floor for tulm's wall time: writes as many bytes as tulm would to
// "0-tulm.out", in blocks of 1 MiB, and does nothing else. With "reserve", it
// first asks the file system for all of them at once (posix_fallocate), as
// tulm does.
//   tulm_floor BYTES [reserve]
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  long long left = argc > 1 ? std::atoll(argv[1]) : 0;
  std::vector<char> block(1 << 20, ' ');
  std::FILE* fout = std::fopen("0-tulm.out", "w");
  if (fout == nullptr) return 1;
  if (argc > 2 && std::strcmp(argv[2], "reserve") == 0 && left > 0) {
    posix_fallocate(fileno(fout), 0, left);
  }
  while (left > 0) {
    std::size_t len = left < static_cast<long long>(block.size()) ? left : block.size();
    if (std::fwrite(block.data(), 1, len, fout) != len) return 1;
    left -= static_cast<long long>(len);
  }
  return std::fclose(fout) == 0 ? 0 : 1;
}
