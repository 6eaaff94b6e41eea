// Report of the cut tabulator: the n x n table and the least cut for size P.
//
// Output: n lines of n fields, each right-aligned in width 3 with no
// separator: " IN" for the marker, the value otherwise (wider values whole);
// then the least entry of column P (99999 when none is below it).
// Two ways to the same bytes:
// - Report: every row is kept (DF) and written in node order. The driver
//   takes it when the kept rows are small (a few cells a node), when the
//   output cannot seek (a pipe) and for n >= 99999, where merge order matters.
// - Place, for an output that can seek: rows finish children first (Stream),
//   so each goes to its own offset and only the rows still to be merged are
//   kept, O(n) memory on any tree. The offsets need each row's length, which
//   grows by one for every field of 1000 and more and once more for 10000 and
//   more, so when n >= 1000 a first run of the merge only counts those. Rows
//   go out a chunk of about 512 KiB of consecutive rows at a time, in one
//   write: a write costs the system microseconds besides its bytes, so a
//   write per row would cost more than the bytes. A finished row waits,
//   formatted, for the rest of its chunk; should the waiting rows pass a
//   budget of O(n) bytes, which takes an unlucky numbering of the nodes, they
//   go out alone.
// Into a regular file, the bytes of the whole table are reserved first
// (posix_fallocate): filling blocks set aside costs the system less than
// finding room page by page.
// Fields: sixteen 16-bit cells at a time in AVX2 vectors where the CPU has
// them, else from a table of the text of every value, eight bytes each with
// the width in the last. The marker tail of a row is written straight from
// one prebuilt run of " IN", never copied. A second thread does the writing
// while the next rows are formatted; the first failed write stops the
// formatting. Formatted rows are kept for reuse, so no memory is asked of the
// system once the first batches are out.
// Time O(n^2) fields, plus one more merge when Place counts. Memory: three
// batches of 512 KiB in flight, the rows waiting (O(n) bytes), the table
// (8 bytes a value) and about 40 bytes a node.
// Backed by tests/tulm_test.cpp (both ways byte for byte on wide fields,
// waiting rows and a starting offset; every 16-bit value's field) and
// tests/tulm_e2e_test.cpp (a FIFO against a file).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli.h"
#include "driver.h"
#include "passes.h"
#include "vector.h"

namespace {

// Bytes of a formatted row; room grows as needed and is kept for reuse, and
// is not cleared first.
struct Text {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0, room = 0;

  bool empty() const { return size == 0; }
  const char* data() const { return bytes.get(); }
  // Room for at least more bytes after size; where they go.
  char* Grow(std::size_t more) {
    if (size + more > room) {
      std::size_t want = (size + more + (size + more) / 8 + 63) & ~std::size_t{63};
      std::unique_ptr<char[]> next(new char[want]);
      if (size > 0) std::memcpy(next.get(), bytes.get(), size);
      bytes = std::move(next);
      room = want;
    }
    return bytes.get() + size;
  }
};

// Bytes a batch gathers before it goes out: in order, rows only wait in
// batches, so these can be larger than those of placed rows, which wait for
// their chunks as well.
constexpr std::int64_t kInOrder = 1 << 20;
constexpr std::int64_t kPlaced = 512 << 10;
constexpr std::int64_t kChunk = 512 << 10;  // bytes of consecutive rows placed together
constexpr std::int64_t kHold = 2;           // chunks' worth of rows that may wait, at least
constexpr std::size_t kRuns = 1024;         // pieces a batch holds at most
constexpr int kIov = 128;                   // pieces a write takes at most
constexpr std::size_t kBatches = 3;         // being written, waiting, filling

// Output batches: pieces bound for file offsets, from texts the batch owns
// or from memory that outlives the sink. A thread of its own writes them.
class Sink {
 public:
  // Writes to fd: at base + the offsets given when seek, else in order.
  Sink(int fd, bool seek, std::int64_t base)
      : fd_(fd), seek_(seek), base_(base), batch_(seek ? kPlaced : kInOrder) {
    for (std::size_t i = 1; i < batches_.size(); ++i) free_.push_back(&batches_[i]);
    cur_ = &batches_[0];
    apart_ = true;  // set before the thread starts, which then sees it
    try {
      writer_ = std::thread([this] {
        Shield();  // the guard runs on the main thread, and waits for this one's write
        Write();
      });
    } catch (const std::system_error&) {
      // No thread to be had (an address-space limit, say): the batches are
      // written as they fill, by the formatting thread itself.
      apart_ = false;
    }
  }
  ~Sink() { Stop(); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // An empty text to format into, with room kept from an earlier one.
  Text Take() {
    if (pool_.empty()) return Text();
    Text t = std::move(pool_.back());
    pool_.pop_back();
    t.size = 0;
    return t;
  }

  // Owned text at at (none when empty), then len bytes of s, which stay put.
  void Add(std::int64_t at, Text&& text, const char* s, std::size_t len) {
    if (!text.empty()) {
      Piece(at, text.data(), text.size);
      at += static_cast<std::int64_t>(text.size);
      cur_->owned.push_back(std::move(text));
    } else if (text.room > 0) {
      pool_.push_back(std::move(text));
    }
    Piece(at, s, len);
  }

  // Sends what has gathered to the writer, when it is worth a write.
  void Flush(bool now) {
    if (now || cur_->bytes >= batch_ || cur_->runs.size() + 8 >= kRuns) Ship();
  }

  bool Failed() {
    std::lock_guard<std::mutex> lock(mu_);
    return err_ != 0;
  }

  // Writes what is left; 0, or the errno of the first failed write.
  int Finish() {
    Ship();
    Stop();
    return err_;
  }

 private:
  struct Run {
    std::int64_t at;  // file offset
    const char* from;
    std::size_t len;
  };
  struct Batch {
    std::vector<Run> runs;
    std::vector<Text> owned;
    std::int64_t bytes = 0;
  };

  void Piece(std::int64_t at, const char* s, std::size_t len) {
    if (len == 0) return;
    cur_->runs.push_back({at, s, len});
    cur_->bytes += static_cast<std::int64_t>(len);
  }

  void Ship() {
    if (cur_->runs.empty()) return;
    if (!writer_.joinable()) {
      if (err_ == 0) Out(*cur_);
      Reuse();
      return;
    }
    std::unique_lock<std::mutex> lock(mu_);
    full_.push_back(cur_);
    cv_.notify_all();
    cv_.wait(lock, [this] { return !free_.empty(); });
    cur_ = free_.front();
    free_.pop_front();
    lock.unlock();
    Reuse();
  }

  // The current batch emptied, its texts back in the pool.
  void Reuse() {
    for (Text& t : cur_->owned) pool_.push_back(std::move(t));
    cur_->owned.clear();
    cur_->runs.clear();
    cur_->bytes = 0;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closing_ = true;
    }
    cv_.notify_all();
    if (writer_.joinable()) writer_.join();
  }

  // Writes iov[0..cnt) at file offset at (or in order): all of it, or false
  // with err_ set.
  bool Out(iovec* iov, int cnt, std::int64_t at) {
    while (cnt > 0) {
      // A write in the writer thread is announced, so that a signal's guard
      // on the main thread waits for it; the main thread's own writes need
      // no such care, the guard running only between them.
      if (apart_ && !Enter()) {  // a signal is emptying the output: no byte may follow
        std::lock_guard<std::mutex> lock(mu_);
        err_ = EINTR;
        return false;
      }
      ssize_t got =
          seek_ ? pwritev(fd_, iov, cnt, static_cast<off_t>(base_ + at)) : writev(fd_, iov, cnt);
      int why = errno;
      if (apart_) Leave();
      if (got < 0 && why == EINTR) continue;
      if (got <= 0) {
        std::lock_guard<std::mutex> lock(mu_);
        err_ = got < 0 ? why : EIO;
        return false;
      }
      at += got;
      auto left = static_cast<std::size_t>(got);
      for (; cnt > 0 && left >= iov->iov_len; --cnt, ++iov) left -= iov->iov_len;
      if (cnt > 0) {  // the rest of a piece that went in part
        iov->iov_base = static_cast<char*>(iov->iov_base) + left;
        iov->iov_len -= left;
      }
    }
    return true;
  }

  // The runs of b, those that follow each other in the file written together.
  bool Out(const Batch& b) {
    iovec iov[kIov];
    std::size_t i = 0;
    while (i < b.runs.size()) {
      std::int64_t at = b.runs[i].at, end = at;
      int cnt = 0;
      for (; i < b.runs.size() && cnt < kIov && (!seek_ || b.runs[i].at == end); ++i, ++cnt) {
        iov[cnt].iov_base = const_cast<char*>(b.runs[i].from);
        iov[cnt].iov_len = b.runs[i].len;
        end += static_cast<std::int64_t>(b.runs[i].len);
      }
      if (!Out(iov, cnt, at)) return false;
    }
    return true;
  }

  void Write() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return !full_.empty() || closing_; });
      if (full_.empty()) return;
      Batch* b = full_.front();
      full_.pop_front();
      bool go = err_ == 0;
      lock.unlock();
      if (go) Out(*b);
      lock.lock();
      free_.push_back(b);
      cv_.notify_all();
    }
  }

  int fd_;
  bool seek_;
  bool apart_ = false;  // a thread of its own writes
  std::int64_t base_;
  std::int64_t batch_;
  std::array<Batch, kBatches> batches_;
  Batch* cur_;
  // Texts written and free again. Texts are only made when the pool is
  // empty, so the pool never holds more than were in use at once.
  std::vector<Text> pool_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Batch*> full_, free_;
  bool closing_ = false;
  int err_ = 0;
  std::thread writer_;
};

// field[x]: the field of value x, right-aligned in three characters or whole,
// and its width in the last byte; " IN" for the marker. Covers 0..max(n, 999)
// up to seven digits; wider values are formatted when met.
std::vector<std::array<char, 8>> field;
std::string marks;  // " IN" n times and a line feed
std::string last;   // the answer line

void Tables() {
  long long top = n > 999 ? n : 999;
  if (top > 9999999) top = 9999999;
  field.assign(static_cast<std::size_t>(top) + 1, {});
  for (long long x = 0; x <= top; ++x) {
    std::array<char, 8>& f = field[static_cast<std::size_t>(x)];
    char digits[8];
    int len = static_cast<int>(std::to_chars(digits, digits + 8, x).ptr - digits);
    int width = len < 3 ? 3 : len;
    std::memset(f.data(), ' ', 7);
    std::memcpy(f.data() + width - len, digits, static_cast<std::size_t>(len));
    if (x == MARK) std::memcpy(f.data(), " IN", width = 3);
    f[7] = static_cast<char>(width);
  }
  marks.clear();
  for (int j = 0; j < n; ++j) marks += " IN";
  marks += '\n';
}

// Fields of len cells from q on, one at a time from the table; the end.
template <class Cell>
INLINE char* Fields(char* q, const Cell* row, int len, bool narrow) {
  int s = 0;
  if (narrow) {
    for (; s + 4 <= len; s += 4, q += 12) {  // eight-byte stores, each overlapping the next
      std::memcpy(q, field[row[s]].data(), 8);
      std::memcpy(q + 3, field[row[s + 1]].data(), 8);
      std::memcpy(q + 6, field[row[s + 2]].data(), 8);
      std::memcpy(q + 9, field[row[s + 3]].data(), 8);
    }
    for (; s < len; ++s, q += 3) std::memcpy(q, field[row[s]].data(), 8);
    return q;
  }
  const std::int64_t top = static_cast<std::int64_t>(field.size()) - 1;
  if (n < MARK) {
    // Values are below 99999, never the marker: the width follows from the
    // value, so no store waits for a width loaded from the table.
    for (; s + 2 <= len; s += 2) {
      const Cell x = row[s], y = row[s + 1];
      std::memcpy(q, field[x].data(), 8);
      q += 3 + (x >= 1000) + (x >= 10000);
      std::memcpy(q, field[y].data(), 8);
      q += 3 + (y >= 1000) + (y >= 10000);
    }
  }
  for (; s < len; ++s) {
    std::int64_t x = row[s];
    if (x <= top) {
      std::memcpy(q, field[x].data(), 8);
      q += field[x][7];
    } else {
      q = std::to_chars(q, q + 12, x).ptr;
    }
  }
  return q;
}

#if TULM_WIDE
// Sixteen 16-bit cells at a time in AVX2 vectors: the digits by multiplying
// with reciprocals, the characters packed into place by byte shuffles. A run
// of sixteen values below 1000 makes 48 characters, a run of sixteen from
// 1000 to 9999 makes 64; any other run goes through the table.
__attribute__((target("avx2"))) char* FieldsWide(char* q, const std::uint16_t* row, int len) {
  const __m256i k10 = _mm256_set1_epi16(10), k100 = _mm256_set1_epi16(100);
  const __m256i k1000 = _mm256_set1_epi16(1000);
  const __m256i k999 = _mm256_set1_epi16(999), k9999 = _mm256_set1_epi16(9999);
  const __m256i zero = _mm256_set1_epi16('0'), gap = _mm256_set1_epi16('0' - ' ');
  // Eight fields of three characters per 128-bit lane, from a = hundreds
  // and tens (bytes 0..7, 8..15) and b = units (bytes 0..7): 16 + 8 bytes.
  const __m256i a1 = _mm256_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5, 0, 8,
                                      -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
  const __m256i b1 = _mm256_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1, -1,
                                      -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m256i a2 = _mm256_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                      13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i b2 = _mm256_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1,
                                      -1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  int s = 0;
  for (; s + 16 <= len; s += 16) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + s));
    // Unsigned: a lane is at most a bound when the smaller of the two is itself.
    __m256i small = _mm256_cmpeq_epi16(_mm256_min_epu16(x, k999), x);
    __m256i four = _mm256_andnot_si256(small, _mm256_cmpeq_epi16(_mm256_min_epu16(x, k9999), x));
    bool three = _mm256_movemask_epi8(small) == -1;
    if (!three && _mm256_movemask_epi8(four) != -1) {
      q = Fields(q, row + s, 16, false);
      continue;
    }
    __m256i th = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(8389)), 7);  // x / 1000
    __m256i r = _mm256_sub_epi16(x, _mm256_mullo_epi16(th, k1000));
    __m256i h = _mm256_srli_epi16(_mm256_mulhi_epu16(r, _mm256_set1_epi16(5243)), 3);  // r / 100
    r = _mm256_sub_epi16(r, _mm256_mullo_epi16(h, k100));
    __m256i t = _mm256_mulhi_epu16(r, _mm256_set1_epi16(6554));  // r / 10
    __m256i o = _mm256_add_epi16(_mm256_sub_epi16(r, _mm256_mullo_epi16(t, k10)), zero);
    h = _mm256_add_epi16(h, zero);
    t = _mm256_add_epi16(t, zero);
    if (three) {  // leading zeros become spaces
      h = _mm256_sub_epi16(h, _mm256_and_si256(_mm256_cmpgt_epi16(k100, x), gap));  // x < 1000 here
      t = _mm256_sub_epi16(t, _mm256_and_si256(_mm256_cmpgt_epi16(k10, x), gap));
      __m256i a = _mm256_packus_epi16(h, t), b = _mm256_packus_epi16(o, o);
      __m256i lo = _mm256_or_si256(_mm256_shuffle_epi8(a, a1), _mm256_shuffle_epi8(b, b1));
      __m256i hi = _mm256_or_si256(_mm256_shuffle_epi8(a, a2), _mm256_shuffle_epi8(b, b2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(lo));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_castsi256_si128(hi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 24), _mm256_extracti128_si256(lo, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 40), _mm256_extracti128_si256(hi, 1));
      q += 48;
    } else {  // four digits: thousands, hundreds, tens, units in each 32-bit lane
      th = _mm256_add_epi16(th, zero);
      __m256i w01 = _mm256_or_si256(th, _mm256_slli_epi16(h, 8));
      __m256i w23 = _mm256_or_si256(t, _mm256_slli_epi16(o, 8));
      __m256i lo = _mm256_unpacklo_epi16(w01, w23), hi = _mm256_unpackhi_epi16(w01, w23);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32),
                          _mm256_permute2x128_si256(lo, hi, 0x31));
      q += 64;
    }
  }
  return Fields(q, row + s, len - s, false);
}
#endif

// Appends the fields of a row's len cells to text. narrow: no cell is 1000
// or more.
template <class Cell>
void Format(Text& text, const Cell* row, int len, bool narrow) {
  // Fields are 3 characters, or up to 5 while n < 99999, up to 10 beyond;
  // the last store may reach 7 past the end.
  const std::size_t most = narrow ? 3 : n < MARK ? 5 : 10;
  char* const start = text.Grow(most * static_cast<std::size_t>(len) + 8);
  char* q;
#if TULM_WIDE
  if constexpr (sizeof(Cell) == 2) {
    if (wide) {
      q = FieldsWide(start, row, len);
      text.size += static_cast<std::size_t>(q - start);
      return;
    }
  }
#endif
  q = Fields(start, row, len, narrow);
  text.size += static_cast<std::size_t>(q - start);
}

// Values of 1000 and more in a row, and of 10000 and more, added up, in
// 16-bit counts over stretches short enough not to overflow them.
template <class Cell>
INLINE unsigned Widths(const Cell* row, int len) {
  unsigned wide = 0;
  for (int s = 0; s < len; s += 16384) {
    const int stop = std::min(len, s + 16384);
    std::uint16_t part = 0;
    for (int k = s; k < stop; ++k) {
      part = static_cast<std::uint16_t>(part + (row[k] >= 1000) + (row[k] >= 10000));
    }
    wide += part;
  }
  return wide;
}

// The loops compiled twice, for AVX2 and for the base instruction set.
#define TULM_SCANS(ATTR, NAME)                                                          \
  ATTR unsigned Count##NAME(const std::uint16_t* r, int len) { return Widths(r, len); } \
  ATTR unsigned Count##NAME(const std::int32_t* r, int len) { return Widths(r, len); }
#if TULM_WIDE
TULM_SCANS(__attribute__((target("avx2"))), Wide)
#endif
TULM_SCANS(, Base)

// The characters a row's fields take beyond three each.
template <class Cell>
std::int64_t Wide(const Cell* row, int len) {
  if (n < MARK) {  // values below 99999: one more at 1000, another at 10000
#if TULM_WIDE
    if (wide) return CountWide(row, len);
#endif
    return CountBase(row, len);
  }
  const std::int64_t top = static_cast<std::int64_t>(field.size()) - 1;
  std::int64_t extra = 0;
  for (int s = 0; s < len; ++s) {
    std::int64_t x = row[s];
    char digits[24];
    extra += (x <= top ? field[x][7] : std::to_chars(digits, digits + 24, x).ptr - digits) - 3;
  }
  return extra;
}

// Row text, then the markers for the sizes past its len cells and a line feed.
void Row(Sink& out, std::int64_t at, Text&& text, int len) {
  std::size_t tail = 3 * static_cast<std::size_t>(n - len) + 1;
  out.Add(at, std::move(text), marks.data() + marks.size() - tail, tail);
}

void Free() {
  std::vector<std::array<char, 8>>().swap(field);
  std::string().swap(marks);
}

}  // namespace

// Asks the file system for the bytes of the whole answer at once, when fd is
// a regular file: the writes then only fill blocks already set aside, which
// costs the system far less than finding room page by page. A failure here
// changes nothing; the writes report their own.
void Reserve(int fd, std::int64_t base, std::int64_t bytes) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && bytes > 0) {
    posix_fallocate(fd, static_cast<off_t>(base), static_cast<off_t>(bytes));
  }
}

template <class Cell>
int Report(int fd, std::int64_t base) {
  Tables();
  // The answer, and the characters each row's fields take beyond three:
  // the table's length, and which rows have no wide field.
  int b = MARK;
  std::vector<std::int64_t> extra(static_cast<std::size_t>(n) + 1, 0);
  std::int64_t bytes = 0;
  for (int v = 1; v <= n; ++v) {
    const Cell* row = a<Cell>.get() + off[v];
    if (nr[v] >= P && row[P - 1] < b) b = row[P - 1];
    extra[v] = Wide(row, nr[v]);
    bytes += 3LL * n + 1 + extra[v];
  }
  last = std::to_string(b) + "\n";
  Reserve(fd, base, bytes + static_cast<std::int64_t>(last.size()));
  int err;
  {
    Sink out(fd, false, 0);
    for (int v = 1; v <= n && !out.Failed(); ++v) {
      const Cell* row = a<Cell>.get() + off[v];
      Text text = out.Take();
      Format(text, row, nr[v], extra[v] == 0);
      Row(out, 0, std::move(text), nr[v]);
      out.Flush(false);
    }
    out.Add(0, Text(), last.data(), last.size());
    err = out.Finish();
  }
  Free();
  return err;
}

template <class Cell>
int Place(int fd, std::int64_t base) {
  Tables();
  const std::int64_t plain = 3LL * n + 1;  // bytes of a row without wide fields
  // at[v]: where row v starts; at[n + 1]: the answer line.
  std::vector<std::int64_t> at(static_cast<std::size_t>(n) + 2, 0);
  if (n >= 1000) {
    Stream<Cell>([&](int v, const Cell* row) { at[v + 1] = Wide(row, nr[v]); });
  }
  for (int v = 1; v <= n; ++v) at[v + 1] += at[v] + plain;
  Reserve(fd, base, at[n + 1]);  // the answer line, short, finds its own room

  const int g = static_cast<int>(std::max<std::int64_t>(1, kChunk / plain));  // rows a chunk
  const std::int64_t budget =
      std::max<std::int64_t>(96LL * n, kHold * kChunk);  // bytes waiting at most
  std::vector<int> left((n + g - 1) / g, 0);             // rows of each chunk still to finish
  for (int v = 1; v <= n; ++v) left[(v - 1) / g] += nr[v] != 0;
  std::vector<Text> wait(static_cast<std::size_t>(n) + 1);  // finished rows, formatted
  std::vector<char> gone(static_cast<std::size_t>(n) + 1, 0);
  std::vector<int> waiting;
  std::int64_t bytes = 0;
  int b = MARK;
  int err;
  {
    Sink out(fd, true, base);
    // The rows of chunk c not written yet, in order: those waiting, and the
    // rows of markers of nodes that node 1 does not reach.
    auto chunk = [&](int c) {
      for (int u = c * g + 1; u <= n && u <= (c + 1) * g; ++u) {
        if (gone[u]) continue;
        bytes -= static_cast<std::int64_t>(wait[u].room);
        Row(out, at[u], std::move(wait[u]), nr[u]);
        gone[u] = 1;
      }
      out.Flush(false);
    };
    for (int c = 0; c * g < n; ++c) {
      if (left[c] == 0) chunk(c);
    }
    Stream<Cell>([&](int v, const Cell* row) {
      if (nr[v] >= P && row[P - 1] < b) b = row[P - 1];
      if (out.Failed()) return;
      Text text = out.Take();
      Format(text, row, nr[v], at[v + 1] - at[v] == plain);
      bytes += static_cast<std::int64_t>(text.room);
      wait[v] = std::move(text);
      int c = (v - 1) / g;
      if (--left[c] == 0) {
        chunk(c);
        return;
      }
      waiting.push_back(v);
      if (bytes <= budget) return;
      std::sort(waiting.begin(), waiting.end());  // neighbours still go out together
      for (int u : waiting) {
        if (gone[u]) continue;
        bytes -= static_cast<std::int64_t>(wait[u].room);
        Row(out, at[u], std::move(wait[u]), nr[u]);
        gone[u] = 1;
      }
      waiting.clear();
      out.Flush(true);
    });
    last = std::to_string(b) + "\n";
    out.Add(at[n + 1], Text(), last.data(), last.size());
    err = out.Finish();
  }
  Free();
  return err;
}

std::string FieldText(const std::vector<std::uint16_t>& cells) {
  Tables();
  Text text;
  Format(text, cells.data(), static_cast<int>(cells.size()), false);
  std::string s(text.data(), text.size);
  Free();
  return s;
}

double ReportBytes(bool place) {
  // The batches of texts and one more, the field table, the run of markers
  // and each row's wide characters, and when placing: the rows waiting for
  // their chunk and the offsets and marks of every node.
  double bytes = (kBatches + 1.0) * (place ? kPlaced : kInOrder) + 8.0 * (n + 1000) + 11.0 * n;
  if (place) bytes += std::max(96.0 * n, static_cast<double>(kHold * kChunk)) + 41.0 * (n + 2);
  return bytes;
}

template int Report<std::uint16_t>(int, std::int64_t);
template int Report<std::int32_t>(int, std::int64_t);
template int Place<std::uint16_t>(int, std::int64_t);
template int Place<std::int32_t>(int, std::int64_t);
