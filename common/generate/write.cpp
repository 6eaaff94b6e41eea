// The run of --generate (write.h): each block's text made by steps of
// pairs, a ring of slots that the team fills ahead of the writing, the
// writing thread's writes in file order (at offsets into a regular file),
// and the request read from the command line.
// Needs: what write.h needs. Time: O(n / threads). Memory: the ring's
// slots (BlockSlots) and a spare a thread. Threads: the team makes blocks;
// this run's own thread (the team's thread 0) writes them.
#include "common/generate/write.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/progress.h"
#include "common/room.h"

namespace common {

namespace {

// The most bytes a pair takes: two numbers of up to 10 digits, a space and
// a line feed (and PutDecimal's three bytes of slack after the last).
constexpr std::uint64_t kPairBytes = 22;
constexpr std::uint64_t kTextSlack = 8;

// Pairs made a step at a time: their places, parents and names side by side.
constexpr int kStep = kStepMost;

// Makes the text of pairs q0..q1 - 1 at out; returns its length. The
// children of a step are found while the pairs of the step before are
// written out, so that the parents they read are on their way meanwhile.
// between() is called after each step.
template <class Between>
std::size_t MakeBlock(const Draft& d, std::uint64_t q0, std::uint64_t q1, char* out,
                      Between between) {
  auto quirk = std::lower_bound(d.quirks.begin(), d.quirks.end(), q0,
                                [](const Quirk& x, std::uint64_t q) { return x.at < q; });
  char* p = out;
  std::uint32_t child[2][kStep], name[2][kStep], parent[kStep];
  auto children = [&](std::uint64_t q, int at) {
    const int count = static_cast<int>(std::min<std::uint64_t>(kStep, q1 - q));
    ChildrenAt(d, q, count, child[at], name[at]);
    PrefetchParents(d.shape, child[at], count);
  };
  children(q0, 0);
  for (std::uint64_t q = q0, at = 0; q < q1; q += kStep, at ^= 1) {
    const int count = static_cast<int>(std::min<std::uint64_t>(kStep, q1 - q));
    if (q + kStep < q1) children(q + kStep, static_cast<int>(at ^ 1));
    ParentsOf(d.shape, child[at], parent, count);
    NamesOf(d, parent, count);
    const std::uint32_t* nm = name[at];
    const std::uint64_t end = q + static_cast<std::uint64_t>(count);
    const bool quirky = quirk != d.quirks.end() && quirk->at < end;
    for (int i = 0; i < count; ++i) {
      if (quirky && quirk != d.quirks.end() && quirk->at == q + static_cast<std::uint64_t>(i)) {
        p = PutNumber(p, quirk->pair.parent);
        *p++ = ' ';
        p = PutNumber(p, quirk->pair.child);
        ++quirk;
      } else {
        p = PutDecimal(p, parent[i]);
        *p++ = ' ';
        p = PutDecimal(p, nm[i]);
      }
      *p++ = '\n';
    }
    between();
  }
  return static_cast<std::size_t>(p - out);
}

// Writes len bytes at offset at (seek) or where the file stands, at; where
// the room is tight they leave the page cache as written (Unload).
int WriteAt(int fd, bool seek, off_t at, const char* s, std::size_t len) {
  const off_t from = at, to = at + static_cast<off_t>(len);
  if (!seek) {
    if (int err = WriteAll(fd, s, len)) return err;
  }
  while (seek && len > 0) {
    const ssize_t got = pwrite(fd, s, len, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    s += got;
    at += got;
    len -= static_cast<std::size_t>(got);
  }
  Unload(fd, from, to);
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

// The blocks of a run in a ring of slots: block b is made in slot
// b % slots once block b - slots is written (and the slot's maker is done
// with it), so that the team runs ahead of the block being written by a
// ring's worth. This run's own thread takes the blocks in turn, whenever it
// finds the next one made (it makes blocks too while none is), and writes
// them up to a multiple of kWriteAlign bytes into the file, the rest with
// the next block: one thread writing keeps the kernel's work for the file
// on one CPU, and whole aligned stretches spare it the partly written large
// pages that cost it more. A thread that finds the ring full while
// the next block is not made yet (its maker has lost its core, as on a
// loaded machine) makes that block again itself, and the first maker's copy
// is dropped when it comes.
constexpr std::int64_t kWriteAlign = 256 << 10;

// Text taken for writing and not all written yet: a block's (from its slot,
// or the copy made again), or the head line's.
struct Unwritten {
  const char* text;
  std::size_t length;
  std::int64_t block;  // -1 for the head line
};

struct Ring {
  int fd = -1;
  off_t base = 0;
  bool seek = false;  // as WriteDraft's
  std::uint64_t pairs = 0;
  std::int64_t blocks = 0;
  std::mutex mu;
  // A slot's: its block was written or its maker is done (only the thread
  // that waits to make the slot's next block wakes; on a loaded machine a
  // wake costs a time slice).
  std::vector<std::condition_variable> freed;
  std::condition_variable next;                 // the next block to take is made
  std::vector<std::unique_ptr<char[]>> buffer;  // a slot's, made at its first block
  std::vector<std::int64_t> held;               // the block made in a slot, -1 for none
  std::vector<char> busy;                       // a thread makes a block in the slot
  std::vector<std::size_t> length;              // the held block's bytes
  std::int64_t taken = 0;                       // blocks taken for writing
  std::int64_t written = 0;                     // blocks written whole
  std::vector<Unwritten> pending;               // taken, not all written, in file order
  std::int64_t at = 0;                          // bytes written, from base
  std::int64_t again = -1;          // the block made again, until it is written (-1: none)
  const char* againText = nullptr;  // once it is made: its text and length
  std::size_t againLength = 0;
  int failure = 0;  // the errno of the first failure
  // The next block to take is made (set with mu held, looked at without):
  // the writing thread, making a block of its own, takes it between steps.
  std::atomic<bool> ready{false};
  // A regular file's bytes from base handed to the kernel to be written
  // back to the disk, and whether a thread is handing more.
  std::int64_t flushed = 0;
  bool flushing = false;
  // The room is tight (room.h): the writing thread's writes go to the disk
  // and leave the page cache at once (Unload), and none is flushed here.
  bool tight = false;
};

// Bytes of a regular file handed on to be written back at a time.
constexpr std::int64_t kFlushBytes = 64 << 20;

// With r.mu held by lock, on a thread other than the writing one: once
// kFlushBytes more are written, starts their writeback to the disk (without
// waiting for it), so that the file's end (a rename over the output, say)
// does not find a whole file's writeback to start in the run's last moment.
// Nothing where the room is tight: the writing thread's Unload has sent
// them to the disk already.
void FlushWritten(Ring& r, std::unique_lock<std::mutex>& lock) {
#if defined(SYNC_FILE_RANGE_WRITE)
  if (!r.seek || r.tight || r.flushing || r.at - r.flushed < kFlushBytes) return;
  const std::int64_t from = r.flushed, to = r.at;
  r.flushing = true;
  lock.unlock();
  sync_file_range(r.fd, r.base + static_cast<off_t>(from), static_cast<off_t>(to - from),
                  SYNC_FILE_RANGE_WRITE);
  lock.lock();
  r.flushed = to;
  r.flushing = false;
#else
  (void)r;
  (void)lock;
#endif
}

// Whether the next block to take is made (with r.mu held).
bool NextMade(const Ring& r) {
  const std::int64_t w = r.taken;
  return r.held[static_cast<std::size_t>(w % static_cast<std::int64_t>(r.held.size()))] == w ||
         (r.again == w && r.againText != nullptr);
}

// Slots a ring for threads: two a thread and a few more, so that the
// threads wait for the writing only when it is what holds the run up (and
// two alone, one for the block whose end waits to be written).
int BlockSlots(int threads) { return threads == 1 ? 2 : 2 * threads + 4; }

// Bytes a block's buffer.
constexpr std::size_t kBlockBytes = kBlockPairs * kPairBytes + kTextSlack;

// The ring has failed with err: every waiting thread is woken to see it.
void FailRing(Ring& r, int err) {
  if (r.failure == 0) r.failure = err;
  for (std::condition_variable& f : r.freed) f.notify_all();
  r.next.notify_all();
}

void WriteMade(Ring& r, std::unique_lock<std::mutex>& lock);

// Makes block b at out (allocated when null); its length, or 0 with the
// ring failed when memory ran out. On the writing thread, the blocks made
// meanwhile are written between its steps.
std::size_t Made(Ring& r, const Draft& d, std::int64_t b, std::unique_ptr<char[]>& out) {
  const bool writer = omp_get_thread_num() == 0;
  auto between = [&] {
    if (writer && r.ready.load(std::memory_order_relaxed)) {
      std::unique_lock<std::mutex> lock(r.mu);
      WriteMade(r, lock);
    }
  };
  try {
    if (!out) out.reset(new char[kBlockBytes]);
    const std::uint64_t q0 = static_cast<std::uint64_t>(b) * kBlockPairs;
    return MakeBlock(d, q0, std::min(r.pairs, q0 + kBlockPairs), out.get(), between);
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> hold(r.mu);
    FailRing(r, ENOMEM);
    return 0;
  }
}

// Writes the first bytes of the text taken, from `at` (bytes from the start
// of the file's text) on; where the room is tight they leave the page cache
// as written (Unload). 0 or the errno.
int PutUnwritten(const Ring& r, const std::vector<Unwritten>& taken, std::int64_t at,
                 std::int64_t bytes) {
  iovec iov[8];
  int count = 0;
  for (const Unwritten& u : taken) {
    if (bytes == 0 || count == 8) break;
    const std::size_t len = std::min<std::size_t>(u.length, static_cast<std::size_t>(bytes));
    iov[count++] = iovec{const_cast<char*>(u.text), len};
    bytes -= static_cast<std::int64_t>(len);
  }
  int first = 0;
  off_t where = r.base + static_cast<off_t>(at);
  while (first < count) {
    const ssize_t got = r.seek ? pwritev(r.fd, iov + first, count - first, where)
                               : writev(r.fd, iov + first, count - first);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    Unload(r.fd, where, where + got);
    where += got;
    for (std::size_t left = static_cast<std::size_t>(got); left > 0;) {
      const std::size_t used = std::min(left, iov[first].iov_len);
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + used;
      iov[first].iov_len -= used;
      left -= used;
      if (iov[first].iov_len == 0) ++first;
    }
    while (first < count && iov[first].iov_len == 0) ++first;
  }
  return 0;
}

// With r.mu held: the first `wrote` bytes of r.pending are written. The
// blocks written whole free their slots (or the copy made again) and leave
// r.pending; one written in part keeps its rest there.
void ReleaseWritten(Ring& r, std::int64_t wrote) {
  const std::int64_t slots = static_cast<std::int64_t>(r.held.size());
  std::size_t whole = 0;
  for (Unwritten& u : r.pending) {
    if (wrote < static_cast<std::int64_t>(u.length)) {
      u.text += wrote;
      u.length -= static_cast<std::size_t>(wrote);
      break;
    }
    wrote -= static_cast<std::int64_t>(u.length);
    ++whole;
    if (u.block < 0) continue;
    const std::size_t us = static_cast<std::size_t>(u.block % slots);
    if (r.held[us] == u.block) r.held[us] = -1;
    if (r.again == u.block) {
      r.again = -1;
      r.againText = nullptr;
    }
    ++r.written;
    r.freed[us].notify_all();
  }
  r.pending.erase(r.pending.begin(), r.pending.begin() + static_cast<std::ptrdiff_t>(whole));
}

// With r.mu held by lock, on this run's own thread: takes the blocks that
// are next and made, one after another, and writes what they make up to a
// multiple of kWriteAlign (all of it once the last is taken, or when it
// would keep a second block waiting).
void WriteMade(Ring& r, std::unique_lock<std::mutex>& lock) {
  const std::int64_t slots = static_cast<std::int64_t>(r.held.size());
  while (r.failure == 0 && NextMade(r)) {
    const std::int64_t w = r.taken++;
    const std::size_t s = static_cast<std::size_t>(w % slots);
    const Unwritten last = r.held[s] == w ? Unwritten{r.buffer[s].get(), r.length[s], w}
                                          : Unwritten{r.againText, r.againLength, w};
    r.pending.push_back(last);
    std::int64_t bytes = 0;
    for (const Unwritten& u : r.pending) bytes += static_cast<std::int64_t>(u.length);
    const std::int64_t start = static_cast<std::int64_t>(r.base) + r.at, end = start + bytes;
    std::int64_t cut = end / kWriteAlign * kWriteAlign;
    if (r.taken == r.blocks ||
        (cut <= end - static_cast<std::int64_t>(last.length) && r.pending.size() > 1)) {
      cut = end;
    } else if (cut <= end - static_cast<std::int64_t>(last.length)) {
      continue;  // the one block waits for the next
    }
    const std::vector<Unwritten> taken = r.pending;
    lock.unlock();
    const int err = PutUnwritten(r, taken, r.at, cut - start);
    lock.lock();
    if (err != 0) {
      FailRing(r, err);
      break;
    }
    r.at += cut - start;
    ReleaseWritten(r, cut - start);
    ProgressAt(static_cast<double>(
        std::min(r.pairs, static_cast<std::uint64_t>(r.written) * kBlockPairs)));
  }
  r.ready.store(r.failure == 0 && NextMade(r));
}

// With r.mu held by lock: the next block to take, whose maker is late, is
// made again here in spare, and handed on to be written (by this thread
// when it is the writing one).
void MakeAgain(Ring& r, const Draft& d, std::unique_ptr<char[]>& spare,
               std::unique_lock<std::mutex>& lock) {
  const std::int64_t head = r.taken;
  r.again = head;
  lock.unlock();
  const std::size_t len = Made(r, d, head, spare);
  lock.lock();
  if (len == 0 || r.taken > head) {  // failed, or the first copy came and was taken
    if (r.again == head) {
      r.again = -1;
      r.next.notify_all();  // the writing thread may make the next one again
    }
    return;
  }
  r.againText = spare.get();
  r.againLength = len;
  if (omp_get_thread_num() == 0) {
    WriteMade(r, lock);
  } else {
    r.ready.store(true);
    r.next.notify_all();
  }
}

// With r.mu held by lock: waits until block b's slot is free; meanwhile the
// writing thread writes what is made, and a thread makes the next block to
// take again when its maker is late. False when b is not to be made: the
// ring failed, or b too was made again and taken.
bool AwaitSlot(Ring& r, const Draft& d, std::int64_t b, std::unique_ptr<char[]>& spare,
               std::unique_lock<std::mutex>& lock) {
  const std::int64_t slots = static_cast<std::int64_t>(r.held.size());
  const std::size_t s = static_cast<std::size_t>(b % slots);
  const bool writer = omp_get_thread_num() == 0;
  for (;;) {
    if (r.failure != 0 || b < r.taken) return false;
    if (r.written > b - slots && !r.busy[s]) return true;
    const std::int64_t head = r.taken;
    const std::size_t h = static_cast<std::size_t>(head % slots);
    if (writer && NextMade(r)) {
      WriteMade(r, lock);
    } else if (r.again < 0 && r.held[h] != head) {
      MakeAgain(r, d, spare, lock);
    } else if (writer) {
      r.next.wait(lock);
    } else {
      r.freed[s].wait(lock);
    }
  }
}

// Block b, on any thread of the team: made in its slot once that is free
// (while it is not, the next block to take is made again here, in spare,
// when its maker is late); then, on this run's own thread, the blocks that
// are next and made are taken and written.
void MakeInSlot(Ring& r, const Draft& d, std::int64_t b, std::unique_ptr<char[]>& spare) {
  const std::size_t s = static_cast<std::size_t>(b % static_cast<std::int64_t>(r.held.size()));
  std::unique_lock<std::mutex> lock(r.mu);
  if (!AwaitSlot(r, d, b, spare, lock)) return;
  r.busy[s] = 1;
  lock.unlock();
  const std::size_t len = Made(r, d, b, r.buffer[s]);
  lock.lock();
  r.busy[s] = 0;
  if (len == 0 || b < r.taken) {  // failed, or made again and taken meanwhile
    // The slot is free: its next block's maker may wait for it, the writing
    // thread too (it waits for the next block made).
    r.freed[s].notify_all();
    r.next.notify_all();
    return;
  }
  r.held[s] = b;
  r.length[s] = len;
  if (omp_get_thread_num() == 0) {
    WriteMade(r, lock);
  } else {
    if (b == r.taken) {
      r.ready.store(true);
      r.next.notify_all();
    }
    FlushWritten(r, lock);
  }
}

// On this run's own thread, once it has no block left to make: writes the
// rest as it is made.
void WriteRest(Ring& r) {
  std::unique_lock<std::mutex> lock(r.mu);
  for (;;) {
    WriteMade(r, lock);
    if (r.failure != 0 || r.taken == r.blocks) return;
    r.next.wait(lock);
  }
}

}  // namespace

std::string ReadWanted(const Args& args, Program rules, Wanted& w) {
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
  return ReadWanted(args, kTulm, w);
}

std::string VetForQuellar(const Args& args) {
  Wanted w;
  return ReadWanted(args, kQuellar, w);
}

int WriteDraft(const Draft& d, int fd, off_t base, bool seek, int threads, std::int64_t& length) {
  const std::string head = HeadText(d);
  const std::uint64_t pairs = d.n - 1;
  const std::int64_t blocks = static_cast<std::int64_t>((pairs + kBlockPairs - 1) / kBlockPairs);
  if (blocks == 0) {
    length = static_cast<std::int64_t>(head.size());
    return WriteAt(fd, seek, base, head.data(), head.size());
  }
  // The whole team or one thread: a region of another size would end some of
  // the team's threads (common/threads.h).
  if (blocks < 2) threads = 1;
  Ring r;
  r.fd = fd;
  r.base = base;
  r.seek = seek;
  r.pairs = pairs;
  r.blocks = blocks;
  r.tight = TightRoom();  // the room read here, before the team reads it
  r.pending.push_back(Unwritten{head.data(), head.size(), -1});
  const std::size_t slots = static_cast<std::size_t>(BlockSlots(threads));
  r.buffer.resize(slots);
  r.freed = std::vector<std::condition_variable>(slots);
  r.held.assign(slots, -1);
  r.busy.assign(slots, 0);
  r.length.assign(slots, 0);
  // A spare a thread for a block made again, held until the region ends: a
  // copy may still wait to be written when its maker has no block left.
  std::vector<std::unique_ptr<char[]>> spares(static_cast<std::size_t>(threads));
#pragma omp parallel num_threads(threads)
  {
    std::unique_ptr<char[]>& spare = spares[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(monotonic : dynamic, 1) nowait
    for (std::int64_t b = 0; b < blocks; ++b) MakeInSlot(r, d, b, spare);
    if (omp_get_thread_num() == 0) WriteRest(r);
  }
  length = r.at;
  return r.failure;
}

int RunGenerate(Job& j, Program rules) {
  Wanted w;
  ReadWanted(j.args, rules, w);
  // A tree of a few blocks is made on this thread alone, with no team started.
  const int threads = w.nodes > 4 * static_cast<long long>(kBlockPairs) ? TeamSize(j.team) : 1;
  // The ring's buffers and a spare a thread for a block made again.
  const double buffers = BlockSlots(threads) + (threads > 1 ? threads : 0);
  const double need = DraftBytes(w, threads) + buffers * static_cast<double>(kBlockBytes);
  const std::string no = NoRoom("the tree", need);
  if (!no.empty()) return Refuse(j, j.out.name, no);
  if (j.out.way == Way::kStream) WidenPipe(j.out.fd);
  std::int64_t length = 0;
  int err = 0;
  try {
    const Draft d = MakeDraft(w, threads);
    ProgressStart(static_cast<double>(d.n), "pairs");
    err = WriteDraft(d, j.out.fd, j.out.base, j.out.seek, threads, length);
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  if (err == ENOMEM) return Refuse(j, j.out.name, "out of memory for the tree");
  if (err != 0) return Refuse(j, j.out.name, std::string("cannot write: ") + std::strerror(err));
  return Finish(j, static_cast<off_t>(length), 0);
}

}  // namespace common
