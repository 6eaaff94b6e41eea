// Writes of the table: parts of bytes in file order, gathered into writes
// that end on kChunk boundaries of the file (the file system then fills whole
// large pages, which costs it far less than small or ragged writes), or parts
// placed at their own offsets.
// Needs: an open output. Time: the writes'. Memory: the parts' list.
// Threads: Put and Drain stay on the thread that opened the output (a pipe
// may block them without end); PutAt, to a regular file, may come from any
// thread between common::EnterWrite and LeaveWrite.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tulm {

constexpr std::size_t kChunk = 1 << 20;  // bytes; writes in order end on multiples of it

struct Sink {
  int fd = -1;
  off_t at = 0;             // the file offset of the next byte
  std::vector<iovec> pend;  // parts not yet written, from at on
  std::size_t bytes = 0;    // their bytes
  std::uint64_t done = 0;   // bytes written
  int err = 0;              // the errno of the first failed write
};

// Appends len bytes at s, which must stay put until done passes them; whole
// chunks go out at once. Nothing more is written after a failure.
void Put(Sink& k, const char* s, std::size_t len);

// Writes what is left; 0, or the errno of the first failed write.
int Drain(Sink& k);

// Writes the count parts of iov to the file from offset at on; 0 or an errno.
int PutAt(int fd, off_t at, const iovec* iov, int count);

// Asks the file system for the bytes of the whole answer at once, when fd is
// a regular file that may be written at offsets: the writes then only fill
// blocks already set aside. A failure here changes nothing.
void Preallocate(int fd, off_t base, std::int64_t bytes);

// Bytes the kernel may hold for a pipe on fd once common::WidenPipe has
// run, which count as the writer's memory; 0 for anything else.
double PipeBytes(int fd);

}  // namespace tulm
