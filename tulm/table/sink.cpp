// The table's writes (sink.h): gathered parts out in as few writev calls as
// they take, parts at offsets with pwritev, and the output's room asked for.
// Needs: as sink.h says. Time: as sink.h says. Memory: as sink.h says.
// Threads: as sink.h says.
#include "tulm/table/sink.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/files.h"

namespace tulm {

namespace {

constexpr int kIov = IOV_MAX < 1024 ? IOV_MAX : 1024;  // parts a write takes at most

// After a write of wrote bytes from parts[first] on: drops the parts that
// went and trims the one that half went; the first part left.
std::size_t DropWritten(std::vector<iovec>& parts, std::size_t first, std::size_t wrote) {
  while (wrote > 0) {
    iovec& p = parts[first];
    if (p.iov_len <= wrote) {
      wrote -= p.iov_len;
      ++first;
    } else {
      p.iov_base = static_cast<char*>(p.iov_base) + wrote;
      p.iov_len -= wrote;
      wrote = 0;
    }
  }
  return first;
}

// Writes the first len bytes of k.pend in as few writes as it takes.
void Out(Sink& k, std::size_t len) {
  std::size_t first = 0;  // the part the write starts with
  while (len > 0 && k.err == 0) {
    iovec iov[kIov];
    int cnt = 0;
    std::size_t take = 0;
    for (std::size_t i = first; i < k.pend.size() && cnt < kIov && take < len; ++i, ++cnt) {
      iov[cnt] = k.pend[i];
      if (take + iov[cnt].iov_len > len) iov[cnt].iov_len = len - take;
      take += iov[cnt].iov_len;
    }
    ssize_t got = writev(k.fd, iov, cnt);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      k.err = got < 0 ? errno : EIO;
      return;
    }
    const auto wrote = static_cast<std::size_t>(got);
    len -= wrote;
    k.bytes -= wrote;
    k.done += wrote;
    common::Unload(k.fd, k.at, k.at + static_cast<off_t>(wrote));
    k.at += static_cast<off_t>(wrote);
    first = DropWritten(k.pend, first, wrote);
  }
  k.pend.erase(k.pend.begin(), k.pend.begin() + static_cast<std::ptrdiff_t>(first));
}

}  // namespace

void Put(Sink& k, const char* s, std::size_t len) {
  if (len == 0 || k.err != 0) return;
  k.pend.push_back({const_cast<char*>(s), len});
  k.bytes += len;
  const std::size_t edge =
      kChunk - static_cast<std::size_t>(k.at) % kChunk;  // to the next boundary
  if (k.bytes < edge) return;
  Out(k, edge + (k.bytes - edge) / kChunk * kChunk);
}

int Drain(Sink& k) {
  Out(k, k.bytes);
  return k.err;
}

int PutAt(int fd, off_t at, const iovec* iov, int count) {
  std::vector<iovec> left(iov, iov + count);
  std::size_t first = 0;
  const off_t from = at;
  while (first < left.size()) {
    const int cnt = static_cast<int>(std::min<std::size_t>(left.size() - first, kIov));
    ssize_t got = pwritev(fd, left.data() + first, cnt, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    at += got;
    first = DropWritten(left, first, static_cast<std::size_t>(got));
  }
  common::Unload(fd, from, at);
  return 0;
}

double PipeBytes(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 0;
#ifdef F_GETPIPE_SZ
  return std::max(common::kPipeBytes, fcntl(fd, F_GETPIPE_SZ));
#else
  return common::kPipeBytes;
#endif
}

void Preallocate(int fd, off_t base, std::int64_t bytes) {
  struct stat st {};
  if (bytes > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    posix_fallocate(fd, base, static_cast<off_t>(bytes));
  }
}

}  // namespace tulm
