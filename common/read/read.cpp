// The reader's entry (read.h): the head, the choice of path (the chunks of a
// regular file, the blocks of a pipe, or one thread), and the one-thread
// path, token by token through a buffer.
// Needs: an input open for reading. Time: O(file / threads + count).
// Memory: the tables, and kBuffer bytes. Threads: the team only for a
// regular file of kParallelBytes or more.
#include "common/read/read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/read/internal.h"
#include "common/read/token.h"
#include "common/room.h"

namespace common {

namespace internal {

std::string ReadFailure(int err) { return std::string("cannot read: ") + std::strerror(err); }

std::string Ended(long long done, int count) {
  return "file ends after " + std::to_string(done) + " of " + std::to_string(count - 1LL) +
         " pairs";
}

std::string OutOfRange(long long i, int bad, long long top) {
  return "pair " + std::to_string(i) + " names node " + std::to_string(bad) + ", outside 0.." +
         std::to_string(top);
}

std::string FullSize(Targets& tab) {
  const std::string no = NoRoom("the tables need", tab.bounds.need);
  if (!no.empty()) return no;
  try {
    tab.parent.resize(static_cast<std::size_t>(tab.bounds.top) + 1);
    if (tab.sons != nullptr) tab.sons->resize(static_cast<std::size_t>(tab.bounds.top) + 1);
  } catch (const std::bad_alloc&) {
    return "the tables need " + MiB(tab.bounds.need) + " of memory and cannot have it";
  }
  return "";
}

}  // namespace internal

namespace {

using namespace internal;

// Refills in.buf once it is all taken; false at the end of the input.
bool Fill(Input& in) {
  if (in.at < in.len) return true;
  if (in.end) return false;
  in.offset += static_cast<long long>(in.len);
  in.at = in.len = 0;
  for (;;) {
    const ssize_t got = read(in.fd, in.buf.get(), kBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) in.err = errno;
    if (got <= 0) {
      in.end = true;
      return false;
    }
    in.len = static_cast<std::size_t>(got);
    return true;
  }
}

// The next token: 1 with v set, 0 at the end of the input, -1 when the token
// is refused (t tells how) or a read failed (in.err).
int NextToken(Input& in, int& v, Token& t) {
  for (;;) {
    while (in.at < in.len && Blank(static_cast<unsigned char>(in.buf[in.at]))) ++in.at;
    if (in.at < in.len) break;
    if (!Fill(in)) return in.err != 0 ? -1 : 0;
  }
  if (std::size_t k = Quick(in.buf.get() + in.at, in.buf.get() + in.len, v)) {
    in.at += k;
    return 1;
  }
  t = Token();
  do {
    const char* p = in.buf.get() + in.at;
    const char* stop = Feed(p, in.buf.get() + in.len, t);
    in.at += static_cast<std::size_t>(stop - p);
    if (TokenDone(t) || in.at < in.len) break;
  } while (Fill(in));
  if (in.err != 0 || !TokenGood(t)) return -1;
  v = TokenValue(t);
  return 1;
}

std::string Refused(const Input& in, const Token& t, long long index) {
  return in.err != 0 ? ReadFailure(in.err) : TokenRefusal(t, index);
}

// One thread, any input: the pairs straight from the buffer.
std::string ReadSerially(Input& in, Targets& tab) {
  Sequence seq{tab};
  StartSequence(seq);
  Token t;
  for (long long i = 1; i < tab.count; ++i) {
    int xy[2];
    for (int k = 0; k < 2; ++k) {
      const int got = NextToken(in, xy[k], t);
      if (got < 0) return Refused(in, t, 2 * i + k + 1);
      if (got == 0) return Ended(seq.pairs, tab.count);
    }
    if (!AddPair(seq, xy[0], xy[1])) return seq.why;
  }
  WriteHeld(seq);
  return FullSize(tab);
}

}  // namespace

Input::Input(int descriptor) : fd(descriptor), buf(new char[kBuffer]) {
  const off_t here = lseek(fd, 0, SEEK_CUR);  // a pipe has no offset
  offset = here > 0 ? here : 0;
}

bool Head(Input& in, int& count, const char* countName, int& param, const char* paramName) {
  Token t;
  int got = NextToken(in, count, t);
  if (got <= 0) {
    in.why = got < 0 ? Refused(in, t, 1) : std::string("file ends before ") + countName;
    return false;
  }
  if (count < 1) {
    in.why = std::string(countName) + " = " + std::to_string(count) + " is below 1";
    return false;
  }
  got = NextToken(in, param, t);
  if (got <= 0) {
    in.why = got < 0 ? Refused(in, t, 2) : std::string("file ends before ") + paramName;
    return false;
  }
  return true;
}

std::string ReadParents(Input& in, int count, const Bounds& bounds, Table& parent, Table* sons,
                        Team& team, std::size_t chunk) {
  Table().swap(parent);
  if (sons != nullptr) Table().swap(*sons);
  // Not checked yet (a fault before the pair that needs the room is the
  // refusal), but the threads and buffers leave the tables their room.
  Reserve(bounds.need);
  Targets tab{count, bounds, parent, sons};
  if (count <= 1) return ReadSerially(in, tab);
  struct stat st {};
  const bool regular = fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode);
  const long long at = in.offset + static_cast<long long>(in.at);  // the pairs start after this
  if (!regular) return ReadPipe(in, tab, team);
  if (st.st_size - at >= static_cast<long long>(chunk > 0 ? 1 : kParallelBytes)) {
    const int threads = TeamSize(team);
    // Each thread's buffer, within what the room leaves beside the tables.
    const double spare = Spare();
    const double most = spare < 0 ? kMostChunk : spare / threads - kMargin - 1;
    if (chunk == 0) {
      chunk = static_cast<std::size_t>(
          std::clamp<double>(std::min<double>((st.st_size - at) / (8.0 * threads) + 1, most),
                             kLeastChunk, kMostChunk));
    }
    if (threads > 1 && most >= kLeastChunk) {
      const std::string why = ReadChunked(in, tab, st.st_size, at, threads, chunk);
      if (!why.empty() || parent.size() == static_cast<std::size_t>(bounds.top) + 1) return why;
      // The tables could not be had at once: one thread reads again, growing them.
      if (lseek(in.fd, at, SEEK_SET) != at) return ReadFailure(errno);
      in.offset = at;
      in.at = in.len = 0;
      in.end = false;
    }
  }
  return ReadSerially(in, tab);
}

}  // namespace common
