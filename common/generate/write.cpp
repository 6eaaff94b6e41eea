#include "common/generate/write.h"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/files.h"
#include "common/progress.h"
#include "common/room.h"
#include "common/tasks.h"

namespace common {

namespace {

// The most bytes a pair takes: two numbers of up to 11 characters, a space
// and a line feed.
constexpr std::uint64_t kPairBytes = 24;

// Makes the text of pairs q0..q1 - 1 at out; returns its length.
std::size_t MakeBlock(const Draft& d, std::uint64_t q0, std::uint64_t q1, char* out) {
  auto quirk = std::lower_bound(d.quirks.begin(), d.quirks.end(), q0,
                                [](const Quirk& x, std::uint64_t q) { return x.at < q; });
  char* p = out;
  for (std::uint64_t q = q0; q < q1; ++q) {
    Pair pr;
    if (quirk != d.quirks.end() && quirk->at == q) {
      pr = quirk->pair;
      ++quirk;
    } else {
      pr = PlainPairAt(d, q);
    }
    p = PutNumber(p, pr.parent);
    *p++ = ' ';
    p = PutNumber(p, pr.child);
    *p++ = '\n';
  }
  return static_cast<std::size_t>(p - out);
}

// Writes len bytes at offset at (seek) or where the file stands.
int Put(int fd, bool seek, off_t at, const char* s, std::size_t len) {
  if (!seek) return WriteAll(fd, s, len);
  while (len > 0) {
    const ssize_t got = pwrite(fd, s, len, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    s += got;
    at += got;
    len -= static_cast<std::size_t>(got);
  }
  return 0;
}

// Reads a whole decimal number, an optional sign first when sign; false
// when text is none or falls outside 64 bits.
bool Whole(const std::string& text, bool sign, long long& v, unsigned long long& u) {
  std::size_t at = 0;
  const bool minus = sign && !text.empty() && text[0] == '-';
  if (sign && !text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  if (at == text.size() || text.size() - at > 20) return false;
  unsigned long long x = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (x > (~0ULL - digit) / 10) return false;
    x = x * 10 + digit;
  }
  u = x;
  if (x > (minus ? 1ULL << 63 : (1ULL << 63) - 1)) {
    v = minus ? LLONG_MIN : LLONG_MAX;  // past what a long long holds: out of every range
  } else {
    v = minus ? static_cast<long long>(0 - x) : static_cast<long long>(x);
  }
  return true;
}

}  // namespace

std::string ReadWanted(const Args& args, Rules rules, Wanted& w) {
  w = Wanted();
  w.rules = rules;
  w.shape = args.generate;
  w.ordered = args.ordered;
  w.quirks = args.quirks;
  long long v = 0;
  unsigned long long u = 0;
  if (!args.nodes.empty()) {
    if (!Whole(args.nodes, false, v, u)) v = 0;
    w.nodes = v;
  }
  w.param = DefaultParam(rules, w.nodes);
  if (!args.param.empty()) {
    if (!Whole(args.param, true, v, u)) v = LLONG_MIN;
    w.param = v;
  }
  if (!args.seed.empty()) {
    if (!Whole(args.seed, false, v, u)) {
      return "option --seed needs a number from 0 to 18446744073709551615";
    }
    w.seed = u;
  }
  return Refusal(w);
}

std::string VetForTulm(const Args& args) {
  Wanted w;
  return ReadWanted(args, Rules::kTulm, w);
}

std::string VetForQuellar(const Args& args) {
  Wanted w;
  return ReadWanted(args, Rules::kQuellar, w);
}

int WriteDraft(const Draft& d, int fd, off_t base, bool seek, bool regular, int threads,
               std::int64_t& length) {
  const std::string head = HeadText(d);
  const std::uint64_t pairs = d.n - 1;
  const std::int64_t blocks = static_cast<std::int64_t>((pairs + kBlockPairs - 1) / kBlockPairs);
  if (int err = Put(fd, seek, base, head.data(), head.size())) return err;
  std::int64_t next = static_cast<std::int64_t>(head.size());  // where the next block goes
  std::atomic<int> failure{0};
  std::atomic<bool> starved{false};
  std::atomic<std::uint64_t> done{0};  // pairs written
  auto fail = [&](int err) {
    int none = 0;
    failure.compare_exchange_strong(none, err);
  };
  // The whole team or one thread: a region of another size would end some of
  // the team's threads (common/threads.h).
  if (blocks < 2) threads = 1;
#pragma omp parallel num_threads(threads)
  {
    std::unique_ptr<char[]> buf;
    Keep(starved, [&] { buf.reset(new char[kBlockPairs * kPairBytes]); });
    // Writes from threads other than this run's own are announced to the guard.
    const bool announce = regular && omp_get_thread_num() != 0;
#pragma omp for schedule(dynamic, 1) ordered
    for (std::int64_t b = 0; b < blocks; ++b) {
      if (!buf || failure.load() != 0) continue;
      const std::uint64_t q0 = static_cast<std::uint64_t>(b) * kBlockPairs;
      const std::uint64_t q1 = std::min(pairs, q0 + kBlockPairs);
      const std::size_t len = MakeBlock(d, q0, q1, buf.get());
      std::int64_t at = 0;
#pragma omp ordered
      {
        at = next;
        next += static_cast<std::int64_t>(len);
        if (!seek && failure.load() == 0) {
          if (announce && !EnterWrite()) {
            fail(EINTR);
          } else {
            if (int err = Put(fd, false, 0, buf.get(), len)) fail(err);
            if (announce) LeaveWrite();
          }
        }
      }
      if (seek && failure.load() == 0) {
        if (announce && !EnterWrite()) {
          fail(EINTR);
        } else {
          if (int err = Put(fd, true, base + static_cast<off_t>(at), buf.get(), len)) fail(err);
          if (announce) LeaveWrite();
        }
      }
      ProgressAt(static_cast<double>(done.fetch_add(q1 - q0) + (q1 - q0)));
    }
  }
  length = next;
  if (starved.load()) return ENOMEM;
  return failure.load();
}

int RunGenerate(Job& j, Rules rules) {
  Wanted w;
  ReadWanted(j.args, rules, w);
  // A tree of a few blocks is made on this thread alone, with no team started.
  const int threads = w.nodes > 4 * static_cast<long long>(kBlockPairs) ? TeamSize(j.team) : 1;
  const double need = DraftBytes(w) + threads * static_cast<double>(kBlockPairs * kPairBytes);
  const std::string no = NoRoom("the tree", need);
  if (!no.empty()) return Refuse(j, j.out.name, no);
  std::int64_t length = 0;
  int err = 0;
  try {
    const Draft d = MakeDraft(w, threads);
    ProgressStart(static_cast<double>(d.n), "pairs");
    err = WriteDraft(d, j.out.fd, j.out.base, j.out.seek, j.out.way != Way::kStream, threads,
                     length);
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  if (err == ENOMEM) return Refuse(j, j.out.name, "out of memory for the tree");
  if (err != 0) return Refuse(j, j.out.name, std::string("cannot write: ") + std::strerror(err));
  return Finish(j, static_cast<off_t>(length), 0);
}

}  // namespace common
