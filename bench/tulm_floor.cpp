// Floor for tulm's wall time: writes as many bytes as tulm would, in blocks
// of 1 MiB (or BLOCK bytes), and does nothing else. With "reserve", it first
// asks the file system for all of them at once (posix_fallocate), as tulm
// does; with "wide", it first lets a pipe hold 1 MiB (F_SETPIPE_SZ), as tulm
// does.
// Needs: room for BYTES in OUTPUT's file system. Time: the writes.
// Memory: one block.
//   tulm_floor BYTES [plain|reserve|wide] [OUTPUT [BLOCK]]
//   (OUTPUT 0-tulm.out; - for standard output)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  long long left = argc > 1 ? std::atoll(argv[1]) : 0;
  const bool reserve = argc > 2 && std::strcmp(argv[2], "reserve") == 0;
  const bool wide = argc > 2 && std::strcmp(argv[2], "wide") == 0;
  const char* name = argc > 3 ? argv[3] : "0-tulm.out";
  const long long size = argc > 4 ? std::atoll(argv[4]) : 1 << 20;
  std::vector<char> block(size > 0 ? static_cast<std::size_t>(size) : 1 << 20, ' ');
  const int fd = std::strcmp(name, "-") == 0 ? 1 : open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return 1;
  if (reserve && left > 0) posix_fallocate(fd, 0, left);
#ifdef F_SETPIPE_SZ
  if (wide) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
  while (left > 0) {
    const std::size_t len = left < static_cast<long long>(block.size()) ? left : block.size();
    const ssize_t got = write(fd, block.data(), len);
    if (got <= 0) return 1;
    left -= got;
  }
  return fd == 1 || close(fd) == 0 ? 0 : 1;
}
