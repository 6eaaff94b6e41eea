/*
 * Turns a byte range of the table into a list of memory pieces without laying out the whole table.
 * Offsets sums the rows' lengths once; Cut finds the range's first row in those sums and goes on
 * row by row, formatting the fields that Maker's Get supplies and taking the rest of a row from
 * Tail. The list in m.iov points into m.text and, for large n, into Tail's bytes and last, so it
 * must be written out before the next Cut with the same Maker.
 */
#include "tulm/table/geometry.h"

#include <algorithm>

namespace tulm {

namespace {

constexpr int kCopyTails = 1024;  // up to this n, rows' tails are copied into the text

// The width of a field.
template <class Cell>
int Width(Cell c) {
  if (c < 1000) return 3;
  int w = 4;
  // One more character for each digit past the fourth: 9999 stays at 4, 123456 takes two turns and
  // gives 6.
  for (std::int64_t x = c; x >= 10000; x /= 10) ++w;
  return w;
}

}  // namespace

template <class Cell>
void Cut(std::int64_t a, std::int64_t b, const std::vector<std::int64_t>& at,
         const std::string& last, Maker<Cell>& m) {
  struct Part {
    const char* from;  // nullptr: in the text, at
    std::size_t at, len;
  };
  std::vector<Part> parts;
  m.text.size = 0;
  const std::vector<std::uint64_t>& extra = m.rows.extra;
  const bool copy = n <= kCopyTails;
  auto add = [&](const char* from, std::size_t len) {
    if (len == 0) return;
    if (copy) {
      std::copy(from, from + len, m.text.Grow(len));
      m.text.size += len;
      // When copying, the text has no gaps, so one part from 0 grows with it.
      if (parts.empty()) parts.push_back({nullptr, 0, 0});
      parts.back().len = m.text.size;
    } else {
      parts.push_back({from, 0, len});
    }
  };
  // The last v with at[v] <= a, the row holding byte a; a must not lie before at[1].
  int v =
      static_cast<int>(std::upper_bound(at.begin() + 1, at.begin() + n + 2, a) - at.begin()) - 1;
  for (; v <= n + 1 && at[v] < b; ++v) {
    const std::int64_t lo = std::max(a, at[v]) - at[v];
    if (v == n + 1) {
      const std::int64_t hi =
          std::min<std::int64_t>(b - at[v], static_cast<std::int64_t>(last.size()));
      add(last.data() + lo, static_cast<std::size_t>(hi - lo));
      break;
    }
    const std::int64_t hi = std::min(b, at[v + 1]) - at[v];
    const std::int64_t fields = 3LL * nr[v] + static_cast<std::int64_t>(extra[v]);
    if (lo < fields) {
      const Cell* row = m.Get(v);
      const std::int64_t end = std::min(hi, fields);
      // The fields that hold bytes lo..end-1 of the row: all of them, or
      // found by their widths (three each, when the row has no wider one).
      int i = 0, j = nr[v];
      std::int64_t from = 0, to = fields;
      if (extra[v] == 0) {
        // With lo = 7 and end = 10, fields 2 and 3 are formatted (bytes 6 to 11), then skip = 1
        // and len = 3 trim them.
        i = static_cast<int>(lo / 3);
        from = 3LL * i;
        j = static_cast<int>((end + 2) / 3);
        to = 3LL * j;
      } else if (lo > 0 || end < fields) {
        while (from + Width(row[i]) <= lo) from += Width(row[i++]);
        j = i;
        for (to = from; to < end; ++j) to += Width(row[j]);
      }
      const std::size_t start = m.text.size;
      Format(m.text, row + i, j - i, static_cast<std::size_t>(to - from), m.wide);
      const std::size_t skip = static_cast<std::size_t>(lo - from);
      const std::size_t len = static_cast<std::size_t>(end - lo);
      if (copy) {
        // Moves the wanted bytes down over the skipped ones, keeping the text contiguous for the
        // single part.
        std::copy(m.text.data() + start + skip, m.text.data() + start + skip + len,
                  m.text.bytes.get() + start);
        m.text.size = start + len;
        if (parts.empty()) parts.push_back({nullptr, 0, 0});
        parts.back().len = m.text.size;
      } else {
        m.text.size = start + skip + len;
        parts.push_back({nullptr, start + skip, len});
      }
    }
    if (hi > fields) {
      // t0 is where the range enters the tail: 0 if it began among the fields.
      const std::int64_t t0 = std::max(lo, fields) - fields;
      add(Tail(nr[v]) + t0, static_cast<std::size_t>(hi - fields - t0));
    }
  }
  m.iov.clear();
  for (const Part& s : parts) {
    // Pointers into the text are taken only now, since growing it in the loop could have moved it.
    const char* p = s.from != nullptr ? s.from : m.text.data() + s.at;
    m.iov.push_back({const_cast<char*>(p), s.len});
  }
}

std::vector<std::int64_t> Offsets(const std::vector<std::uint64_t>& extra, std::int64_t base) {
  std::vector<std::int64_t> at(static_cast<std::size_t>(n) + 2, 0);
  at[1] = base;
  for (int v = 1; v <= n; ++v)
    at[v + 1] = at[v] + 3LL * n + 1 + static_cast<std::int64_t>(extra[v]);
  return at;
}

template void Cut<std::uint16_t>(std::int64_t, std::int64_t, const std::vector<std::int64_t>&,
                                 const std::string&, Maker<std::uint16_t>&);
template void Cut<std::int32_t>(std::int64_t, std::int64_t, const std::vector<std::int64_t>&,
                                const std::string&, Maker<std::int32_t>&);

}  // namespace tulm
