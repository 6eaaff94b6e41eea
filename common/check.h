// What both programs share in comparing their answer with --check's FILE:
// FILE read in file order (a regular file at offsets, so that threads may
// read their parts of it at once; a pipe, FIFO or terminal as it comes),
// bytes as a message quotes them, the one-line answers (quellar's, tulm
// --no-table's) compared byte for byte or as a word, and the end of a
// checking run.
// Needs: FILE open for reading. Time: a one-line comparison reads at most
// the line and a few bytes past it (words: up to the second word).
// Memory: O(the line). Threads: ReadAt on a regular file from any thread;
// the rest from the thread that owns the run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/text.h"

namespace common {

// FILE as a run reads it.
struct Source {
  int fd = -1;
  bool seek = false;       // a regular file, read at offsets
  off_t base = 0;          // where FILE starts in fd (standard input may be past its start)
  std::int64_t size = -1;  // bytes from base on, when seek
  std::int64_t next = 0;   // not seek: the offset the next read starts at
};

// FILE open on descriptor fd.
Source OpenSource(int fd);

// Reads up to len bytes of FILE from offset at on, until len bytes are read
// or FILE ends (not seek: at must be where the last read ended). The bytes
// read, or -1 with err set.
std::int64_t ReadAt(Source& src, char* buf, std::size_t len, std::int64_t at, int& err);

// FILE read in order, a buffer at a time, from offset y on (a stream: from
// where its reading stands).
struct Buffered {
  Source* src = nullptr;
  std::int64_t y = 0;  // FILE's offset of the next byte
  std::vector<char> buf;
  std::size_t at = 0, have = 0;  // buf[at, have) holds the bytes from y on
  bool ended = false;            // FILE has no bytes past buf's
  int err = 0;                   // the errno of a failed read
};

// src read from offset from on, room bytes at a time.
Buffered BufferedFrom(Source& src, std::int64_t from, std::size_t room);

// The bytes from b.y on that b holds, reading more when it holds none;
// false when FILE ends there or a read fails (b.err). (Inline: the check's
// loops call it for every span.)
inline bool BufferedSpan(Buffered& b, const char*& p, std::size_t& len) {
  if (b.at == b.have) {
    if (b.ended) return false;
    const std::int64_t got = ReadAt(*b.src, b.buf.data(), b.buf.size(), b.y, b.err);
    if (got <= 0) {
      b.ended = true;
      return false;
    }
    b.ended = static_cast<std::size_t>(got) < b.buf.size();
    b.at = 0;
    b.have = static_cast<std::size_t>(got);
  }
  p = b.buf.data() + b.at;
  len = b.have - b.at;
  return true;
}

// len bytes of that span are taken: b.y moves past them.
inline void BufferedSkip(Buffered& b, std::size_t len) {
  b.at += len;
  b.y += static_cast<std::int64_t>(len);
}

// FILE against the answer line (which ends in a line feed): byte for byte, or
// with words its one word against the answer's (the same digits, leading
// zeros aside). "" when they agree, else what differs ("expected '17', found
// '18'", "runs on past the last line"); on a failed read err is set.
std::string CompareLine(Source& src, const std::string& line, bool words, int& err);

// A checking run ends with the verdict ("" when FILE agrees): the other
// outputs (--piece, --dot; their lengths as Finish takes them) take their
// places, then the verdict is said as "prog: FILE: verdict". Returns 0 when
// FILE agrees, 1 when not, 2 when an output fails.
int Judge(Job& j, const std::string& verdict, off_t pieceLength, off_t dotLength = 0);

// The whole check of a one-line answer: CompareLine, then Judge, or a refusal
// naming FILE when it cannot be read.
int CheckLine(Job& j, const std::string& line, off_t pieceLength, off_t dotLength = 0);

}  // namespace common
