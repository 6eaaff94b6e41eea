// --check's FILE read in file order, and the one-line answers compared
// byte for byte or as a word (check.h).
// Needs: FILE open for reading. Time: O(the line). Memory: O(the line).
#include "common/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace common {

namespace {

constexpr std::size_t kLongest = 4096;  // bytes of a word that is followed to its end, at most

// The first word of FILE, as far as a comparison needs it, and whether
// another follows.
struct Word {
  std::size_t len = 0;  // its bytes; 0: FILE has no word
  bool blanks = false;  // FILE holds white space before it, or in place of it
  std::string shown;    // its first kShown + 1 bytes
  bool digits = true;   // it is digits alone
  std::string value;    // its digits past leading zeros, the first 24 of them
  std::size_t valueLen = 0;
  bool more = false;  // another word follows
};

// Reads FILE up to the start of its second word, or past kLongest bytes of
// the first. false on a failed read.
bool FirstWord(Source& src, Word& w, int& err) {
  char buf[4096];
  enum { kBefore, kIn, kAfter } state = kBefore;
  for (std::int64_t at = 0;;) {
    const std::int64_t got = ReadAt(src, buf, sizeof buf, at, err);
    if (got < 0) return false;
    for (std::int64_t i = 0; i < got; ++i) {
      const unsigned char c = static_cast<unsigned char>(buf[i]);
      if (Blank(c)) {
        if (state == kBefore) w.blanks = true;
        if (state == kIn) state = kAfter;
        continue;
      }
      if (state == kAfter) {
        w.more = true;
        return true;
      }
      state = kIn;
      if (++w.len > kLongest) return true;
      if (w.shown.size() <= kShown) w.shown += static_cast<char>(c);
      w.digits = w.digits && c >= '0' && c <= '9';
      if (w.valueLen == 0 && c == '0') continue;  // a leading zero
      if (w.value.size() < 24) w.value += static_cast<char>(c);
      ++w.valueLen;
    }
    at += got;
    if (got < static_cast<std::int64_t>(sizeof buf)) return true;
  }
}

}  // namespace

Source OpenSource(int fd) {
  Source src;
  src.fd = fd;
  struct stat st {};
  // A larger pipe lets the writer run further ahead of each read; where
  // the system refuses, the pipe stays as it is.
  WidenPipe(fd);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
      src.seek = true;
      src.base = at;
      src.size = std::max<std::int64_t>(0, st.st_size - at);
    }
  }
  return src;
}

std::int64_t ReadAt(Source& src, char* buf, std::size_t len, std::int64_t at, int& err) {
  std::size_t done = 0;
  while (done < len) {
    const ssize_t got =
        src.seek ? pread(src.fd, buf + done, len - done, static_cast<off_t>(src.base + at + done))
                 : read(src.fd, buf + done, len - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = errno;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (!src.seek) src.next = at + static_cast<std::int64_t>(done);
  return static_cast<std::int64_t>(done);
}

Buffered BufferedFrom(Source& src, std::int64_t from, std::size_t room) {
  Buffered b;
  b.src = &src;
  b.y = from;
  b.buf.resize(room);
  return b;
}

std::string CompareLine(Source& src, const std::string& line, bool words, int& err) {
  const std::string want = line.substr(0, line.size() - 1);  // without its line feed
  const std::string expected = "expected " + Quoted(want);
  if (words) {
    Word w;
    if (!FirstWord(src, w, err)) return "";
    if (w.len == 0) return expected + (w.blanks ? ", found no word" : ", found an empty file");
    const std::string value = w.valueLen == 0 ? "0" : w.value;
    if (!w.digits || value != want) return expected + ", found " + Quoted(w.shown.data(), w.len);
    return w.more ? "runs on past the last line" : "";
  }
  std::vector<char> buf(line.size() + 1 + kShown);
  const std::int64_t got = ReadAt(src, buf.data(), buf.size(), 0, err);
  if (got < 0) return "";
  const std::size_t have = static_cast<std::size_t>(got);
  if (have >= line.size() && std::memcmp(buf.data(), line.data(), line.size()) == 0) {
    return have > line.size() ? "runs on past the last line" : "";
  }
  if (have == 0) return expected + ", found an empty file";
  const char* feed = static_cast<const char*>(std::memchr(buf.data(), '\n', have));
  const std::size_t len = feed != nullptr ? static_cast<std::size_t>(feed - buf.data()) : have;
  const bool ends = feed == nullptr && have < buf.size();  // FILE ends in this line
  return expected + ", found " + Quoted(buf.data(), len) +
         (ends              ? " with no line feed"
          : feed != nullptr ? CrLfNote(buf.data(), len)
                            : "");
}

int Judge(Job& j, const std::string& verdict, off_t pieceLength, off_t dotLength) {
  const int status = Finish(j, 0, pieceLength, dotLength);
  if (status != 0 || verdict.empty()) return status;
  std::fprintf(stderr, "%s: %s: %s\n", j.prog, j.args.check.c_str(), verdict.c_str());
  return 1;
}

int CheckLine(Job& j, const std::string& line, off_t pieceLength, off_t dotLength) {
  Source src = OpenSource(j.check);
  int err = 0;
  const std::string verdict = CompareLine(src, line, j.args.tokens, err);
  if (err != 0) return Refuse(j, j.args.check, std::string("cannot read: ") + std::strerror(err));
  return Judge(j, verdict, pieceLength, dotLength);
}

}  // namespace common
