// The table's fields: sixteen 16-bit cells at a time in AVX2 vectors where
// the CPU has them (runs of three-digit and of four-digit values), else one
// at a time from the text of every value, made once; the marker tail of a
// row is never copied: one run of " IN" serves every row.
// Needs: Fields(n) before Format and Tail. Time: O(len) a row. Memory: 8
// bytes a value up to max(n, 999) (at most 99999), and 3n + 1 bytes.
// Threads: any number format at once between Fields and NoFields.
#include "tulm/table/fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "common/cpu.h"

#if TREES_GCC_X86
#include <immintrin.h>
#endif

namespace tulm {

namespace {

constexpr int kMostMade = 99999;  // values whose field is made ahead; larger ones when met

// The fields made ahead, by Fields, for every thread that formats rows
// until NoFields frees them.
struct FieldTexts {
  // field[x]: the field of value x, right-aligned in three characters or
  // whole, and its width in the last byte.
  std::vector<std::array<char, 8>> field;
  std::string marks;  // " IN" n times and a line feed
};
FieldTexts texts;

// Fields of len cells from q on, one at a time from those made ahead; the end.
template <class Cell>
TREES_INLINE char* FieldsFromTexts(char* q, const Cell* row, int len) {
  const std::vector<std::array<char, 8>>& field = texts.field;
  const std::int64_t top = static_cast<std::int64_t>(field.size()) - 1;
  int s = 0;
  for (; s + 2 <= len; s += 2) {
    const std::int64_t x = row[s], y = row[s + 1];
    if (x > top || y > top) break;
    std::memcpy(q, field[x].data(), 8);
    q += 3 + (x >= 1000) + (x >= 10000);
    std::memcpy(q, field[y].data(), 8);
    q += 3 + (y >= 1000) + (y >= 10000);
  }
  for (; s < len; ++s) {
    const std::int64_t x = row[s];
    if (x <= top) {
      std::memcpy(q, field[x].data(), 8);
      q += field[x][7];
    } else {
      q = std::to_chars(q, q + 12, x).ptr;
    }
  }
  return q;
}

#if TREES_GCC_X86
// Sixteen 16-bit cells at a time: the digits by multiplying with
// reciprocals, the characters packed into place by byte shuffles. A run of
// sixteen values below 1000 makes 48 characters, a run of sixteen from 1000
// to 9999 makes 64; any other run goes through FieldsFromTexts.
TREES_AVX2 char* VectorFields(char* q, const std::uint16_t* row, int len) {
  const __m256i k10 = _mm256_set1_epi16(10), k100 = _mm256_set1_epi16(100);
  const __m256i k1000 = _mm256_set1_epi16(1000);
  const __m256i k999 = _mm256_set1_epi16(999), k9999 = _mm256_set1_epi16(9999);
  const __m256i zero = _mm256_set1_epi16('0'), gap = _mm256_set1_epi16('0' - ' ');
  // Eight fields of three characters per 128-bit lane, from ht = hundreds
  // and tens (bytes 0..7, 8..15) and u = units (bytes 0..7): 16 + 8 bytes.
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
      q = FieldsFromTexts(q, row + s, 16);
      continue;
    }
    __m256i th = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(8389)), 7);  // x / 1000
    __m256i r = _mm256_sub_epi16(x, _mm256_mullo_epi16(th, k1000));
    __m256i h = _mm256_srli_epi16(_mm256_mulhi_epu16(r, _mm256_set1_epi16(5243)), 3);  // r / 100
    r = _mm256_sub_epi16(r, _mm256_mullo_epi16(h, k100));
    __m256i ten = _mm256_mulhi_epu16(r, _mm256_set1_epi16(6554));  // r / 10
    __m256i o = _mm256_add_epi16(_mm256_sub_epi16(r, _mm256_mullo_epi16(ten, k10)), zero);
    h = _mm256_add_epi16(h, zero);
    ten = _mm256_add_epi16(ten, zero);
    if (three) {  // leading zeros become spaces
      h = _mm256_sub_epi16(h, _mm256_and_si256(_mm256_cmpgt_epi16(k100, x), gap));  // x < 1000 here
      ten = _mm256_sub_epi16(ten, _mm256_and_si256(_mm256_cmpgt_epi16(k10, x), gap));
      __m256i ht = _mm256_packus_epi16(h, ten), u = _mm256_packus_epi16(o, o);
      __m256i lo = _mm256_or_si256(_mm256_shuffle_epi8(ht, a1), _mm256_shuffle_epi8(u, b1));
      __m256i hi = _mm256_or_si256(_mm256_shuffle_epi8(ht, a2), _mm256_shuffle_epi8(u, b2));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(lo));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 16), _mm256_castsi256_si128(hi));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 24), _mm256_extracti128_si256(lo, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(q + 40), _mm256_extracti128_si256(hi, 1));
      q += 48;
    } else {  // four digits: thousands, hundreds, tens, units in each 32-bit lane
      th = _mm256_add_epi16(th, zero);
      __m256i w01 = _mm256_or_si256(th, _mm256_slli_epi16(h, 8));
      __m256i w23 = _mm256_or_si256(ten, _mm256_slli_epi16(o, 8));
      __m256i lo = _mm256_unpacklo_epi16(w01, w23), hi = _mm256_unpackhi_epi16(w01, w23);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32),
                          _mm256_permute2x128_si256(lo, hi, 0x31));
      q += 64;
    }
  }
  return FieldsFromTexts(q, row + s, len - s);
}
#else
// Never taken: without the AVX2 build, Dispatch runs the base body.
char* VectorFields(char* q, const std::uint16_t* row, int len) {
  return FieldsFromTexts(q, row, len);
}
#endif

// 32-bit cells in the AVX2 build: runs of sixteen values below 65536 go
// through the 16-bit VectorFields, others through the fields made ahead.
char* VectorFields(char* q, const std::uint32_t* row, int len) {
  int s = 0;
  std::uint16_t run[16];
  for (; s + 16 <= len; s += 16) {
    bool small = true;
    for (int k = 0; k < 16; ++k) {
      small = small && row[s + k] < 65536;
      run[k] = static_cast<std::uint16_t>(row[s + k]);
    }
    q = small ? VectorFields(q, run, 16) : FieldsFromTexts(q, row + s, 16);
  }
  return FieldsFromTexts(q, row + s, len - s);
}

// Values of 1000 and more, and of 10000 and more, added up, in 16-bit
// counts over blocks short enough not to overflow them; most rows have
// none, which their largest value, found first, tells for less.
TREES_INLINE std::uint64_t Count16(const std::uint16_t* row, int len, std::uint16_t& most) {
  most = 0;
  for (int k = 0; k < len; ++k) most = std::max(most, row[k]);
  if (most < 1000) return 0;
  std::uint64_t extra = 0;
  for (int s = 0; s < len; s += 16384) {
    const int stop = std::min(len, s + 16384);
    std::uint16_t block = 0;
    for (int k = s; k < stop; ++k) {
      block = static_cast<std::uint16_t>(block + (row[k] >= 1000) + (row[k] >= 10000));
    }
    extra += block;
  }
  return extra;
}

TREES_INLINE std::uint64_t Count32(const std::uint32_t* row, int len, std::uint32_t& most) {
  std::uint64_t extra = 0;
  most = 0;
  for (int s = 0; s < len; s += 4096) {
    const int stop = std::min(len, s + 4096);
    std::uint32_t block = 0;
    for (int k = s; k < stop; ++k) {
      const std::uint32_t x = row[k];
      most = std::max(most, x);
      block +=
          static_cast<std::uint32_t>((x >= 1000) + (x >= 10000) + (x >= 100000) + (x >= 1000000) +
                                     (x >= 10000000) + (x >= 100000000) + (x >= 1000000000));
    }
    extra += block;
  }
  return extra;
}

int FieldTop(int nodes) { return std::min(std::max(nodes, 999), kMostMade); }

}  // namespace

char* GrowText(Text& text, std::size_t more) {
  if (text.size + more > text.room) {
    std::size_t want = (text.size + more + (text.size + more) / 8 + 63) & ~std::size_t{63};
    std::unique_ptr<char[]> next(new char[want]);
    if (text.size > 0) std::memcpy(next.get(), text.bytes.get(), text.size);
    text.bytes = std::move(next);
    text.room = want;
  }
  return text.bytes.get() + text.size;
}

void Fields(int nodes) {
  const int top = FieldTop(nodes);
  std::vector<std::array<char, 8>>& field = texts.field;
  std::string& marks = texts.marks;
  if (field.size() == static_cast<std::size_t>(top) + 1 &&
      marks.size() == 3 * static_cast<std::size_t>(nodes) + 1) {
    return;  // made already
  }
  field.assign(static_cast<std::size_t>(top) + 1, {});
  for (int x = 0; x <= top; ++x) {
    std::array<char, 8>& f = field[static_cast<std::size_t>(x)];
    char digits[8];
    const int len = static_cast<int>(std::to_chars(digits, digits + 8, x).ptr - digits);
    const int width = std::max(len, 3);
    std::memset(f.data(), ' ', 7);
    std::memcpy(f.data() + width - len, digits, static_cast<std::size_t>(len));
    f[7] = static_cast<char>(width);
  }
  marks.clear();
  marks.reserve(3 * static_cast<std::size_t>(nodes) + 1);
  for (int j = 0; j < nodes; ++j) marks += " IN";
  marks += '\n';
}

double FieldTextBytes(int nodes) { return 8.0 * FieldTop(nodes); }

void NoFields() {
  std::vector<std::array<char, 8>>().swap(texts.field);
  std::string().swap(texts.marks);
}

const char* Tail(int len) { return texts.marks.data() + 3 * static_cast<std::size_t>(len); }

template <class Cell>
void Format(Text& text, const Cell* row, int len, std::size_t bytes, bool wide) {
  // A field takes at most 5 characters (10 for 32-bit cells); the last store
  // may reach 7 past the end.
  const std::size_t most = sizeof(Cell) == 2 ? 5 : 10;
  char* const start =
      GrowText(text, (bytes > 0 ? bytes : most * static_cast<std::size_t>(len)) + 8);
  char* q = start;
  common::Dispatch(
      wide, [&]() TREES_INLINE_BODY { q = VectorFields(start, row, len); },
      [&]() TREES_INLINE_BODY { q = FieldsFromTexts(start, row, len); });
  text.size += static_cast<std::size_t>(q - start);
}

template void Format<std::uint16_t>(Text&, const std::uint16_t*, int, std::size_t, bool);
template void Format<std::uint32_t>(Text&, const std::uint32_t*, int, std::size_t, bool);

template <>
std::uint64_t Extra<std::uint16_t>(const std::uint16_t* row, int len, bool wide,
                                   std::uint16_t* most) {
  std::uint64_t extra = 0;
  std::uint16_t top = 0;
  common::Dispatch(wide, [&]() TREES_INLINE_BODY { extra = Count16(row, len, top); });
  if (most != nullptr) *most = top;
  return extra;
}

template <>
std::uint64_t Extra<std::uint32_t>(const std::uint32_t* row, int len, bool wide,
                                   std::uint32_t* most) {
  std::uint64_t extra = 0;
  std::uint32_t top = 0;
  common::Dispatch(wide, [&]() TREES_INLINE_BODY { extra = Count32(row, len, top); });
  if (most != nullptr) *most = top;
  return extra;
}

std::string FieldText(const std::uint16_t* cells, int len, bool wide) {
  Text text;
  Format(text, cells, len, 0, wide);
  return std::string(text.data(), text.size);
}

}  // namespace tulm
