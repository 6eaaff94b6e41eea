// Row offsets and the text of a byte range of the table (geometry.h): the
// fields that hold the range's bytes, formatted, the markers and line feeds
// pointed to where they lie; up to kCopyTails nodes everything is copied into
// the text, so that a range of many short rows is one write of one part.
// Needs: as geometry.h says. Time: as geometry.h says. Memory: as geometry.h says.
// Threads: as geometry.h says.
#include "tulm/table/geometry.h"

#include <algorithm>
#include <functional>
#include <string>

namespace tulm {

namespace {

constexpr int kCopyTails = 1024;  // up to this n, rows' tails are copied into the text

// A part of a range's text: len bytes from `from`, or at `at` in the text.
struct TextPart {
  const char* from;  // nullptr: in the text, at
  std::size_t at, len;
};

// What a range's text is made of so far: its parts, and whether
// everything is copied into the text (one part).
struct RangeParts {
  std::vector<TextPart> parts;
  bool copy;
};

// The last part grows to the text's end, once everything is copied.
void CopiedUpTo(RangeParts& r, std::size_t size) {
  if (r.parts.empty()) r.parts.push_back({nullptr, 0, 0});
  r.parts.back().len = size;
}

// len bytes from `from` (a tail of markers, the answer line) added.
void AddBytes(RangeParts& r, Text& text, const char* from, std::size_t len) {
  if (len == 0) return;
  if (r.copy) {
    std::copy(from, from + len, GrowText(text, len));
    text.size += len;
    CopiedUpTo(r, text.size);
  } else {
    r.parts.push_back({from, 0, len});
  }
}

// The fields of row that hold bytes lo..end-1 of its fields' text (fields
// bytes in all, extra of them beyond three each): fields i..j-1, whose text
// runs from byte `from` to `to`.
template <class Cell>
void FieldsOver(const Cell* row, int len, std::uint64_t extra, std::int64_t fields, std::int64_t lo,
                std::int64_t end, int& i, int& j, std::int64_t& from, std::int64_t& to) {
  i = 0;
  j = len;
  from = 0;
  to = fields;
  if (extra == 0) {  // three bytes each
    i = static_cast<int>(lo / 3);
    from = 3LL * i;
    j = static_cast<int>((end + 2) / 3);
    to = 3LL * j;
  } else if (lo > 0 || end < fields) {
    while (from + FieldWidth(row[i]) <= lo) from += FieldWidth(row[i++]);
    j = i;
    for (to = from; to < end; ++j) to += FieldWidth(row[j]);
  }
}

// Bytes lo..end-1 of the fields of node v's row (fields bytes in all)
// formatted and added.
template <class Cell>
void AddFields(RangeParts& r, Maker<Cell>& m, int v, std::int64_t lo, std::int64_t end,
               std::int64_t fields) {
  const Cell* row = RowFor(m, v);
  int i = 0, j = 0;
  std::int64_t from = 0, to = 0;
  FieldsOver(row, nr[v], m.rows.extra[v], fields, lo, end, i, j, from, to);
  const std::size_t start = m.text.size;
  Format(m.text, row + i, j - i, static_cast<std::size_t>(to - from), m.wide);
  const std::size_t skip = static_cast<std::size_t>(lo - from);
  const std::size_t len = static_cast<std::size_t>(end - lo);
  if (r.copy) {
    std::copy(m.text.data() + start + skip, m.text.data() + start + skip + len,
              m.text.bytes.get() + start);
    m.text.size = start + len;
    CopiedUpTo(r, m.text.size);
  } else {
    m.text.size = start + skip + len;
    r.parts.push_back({nullptr, start + skip, len});
  }
}

}  // namespace

template <class Cell>
void TextOf(std::int64_t from, std::int64_t to, const std::vector<std::int64_t>& at,
            const std::string& last, Maker<Cell>& m) {
  RangeParts r{{}, n <= kCopyTails};
  m.text.size = 0;
  const std::vector<std::uint64_t>& extra = m.rows.extra;
  int v =
      static_cast<int>(std::upper_bound(at.begin() + 1, at.begin() + n + 2, from) - at.begin()) - 1;
  for (; v <= n + 1 && at[v] < to; ++v) {
    const std::int64_t lo = std::max(from, at[v]) - at[v];
    if (v == n + 1) {
      const std::int64_t hi =
          std::min<std::int64_t>(to - at[v], static_cast<std::int64_t>(last.size()));
      AddBytes(r, m.text, last.data() + lo, static_cast<std::size_t>(hi - lo));
      break;
    }
    const std::int64_t hi = std::min(to, at[v + 1]) - at[v];
    const std::int64_t fields = 3LL * nr[v] + static_cast<std::int64_t>(extra[v]);
    if (lo < fields) AddFields(r, m, v, lo, std::min(hi, fields), fields);
    if (hi > fields) {
      const std::int64_t skip = std::max(lo, fields) - fields;
      AddBytes(r, m.text, Tail(nr[v]) + skip, static_cast<std::size_t>(hi - fields - skip));
    }
  }
  m.iov.clear();
  for (const TextPart& s : r.parts) {
    const char* p = s.from != nullptr ? s.from : m.text.data() + s.at;
    m.iov.push_back({const_cast<char*>(p), s.len});
  }
}

LongRows Longest(int most) {
  LongRows rows;
  rows.width = std::max<int>(3, static_cast<int>(std::to_string(n - 1).size()));
  std::vector<int> sizes(nr.begin() + 1, nr.begin() + n + 1);
  const std::size_t count = std::min(sizes.size(), static_cast<std::size_t>(std::max(most, 1)));
  std::partial_sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(count), sizes.end(),
                    std::greater<int>());
  rows.fields.assign(count + 1, 0);
  for (std::size_t i = 0; i < count; ++i) {
    rows.fields[i + 1] = rows.fields[i] + static_cast<double>(rows.width) * sizes[i];
  }
  return rows;
}

double TextBytes(const LongRows& longest, std::int64_t bytes, int makers) {
  constexpr double kPages = 2 * 4096;  // a text's first and last pages, partly used
  if (n <= kCopyTails) return makers * (static_cast<double>(bytes + kOvershoot) + kPages);
  // A range meets at most this many rows, each 3n + 1 bytes or more; each
  // row's part may begin and end a field early and late.
  const int rows = static_cast<int>(std::min<std::int64_t>(n, bytes / (3LL * n + 1) + 2));
  // Each maker's largest text is a range of its own, and the ranges are
  // apart: together they hold no more than the fields of the rows of as
  // many ranges, the longest rows.
  const std::size_t most = std::min(
      longest.fields.size() - 1, static_cast<std::size_t>(rows) * static_cast<std::size_t>(makers));
  return std::min(longest.fields[most], static_cast<double>(bytes) * makers) +
         makers * (2.0 * longest.width * rows + kPages);
}

int LongRowsWanted(std::int64_t bytes, int makers) {
  return static_cast<int>(std::min<std::int64_t>(n, (bytes / (3LL * n + 1) + 2) * makers));
}

std::vector<std::int64_t> Offsets(const std::vector<std::uint64_t>& extra, std::int64_t base) {
  std::vector<std::int64_t> at(static_cast<std::size_t>(n) + 2, 0);
  at[1] = base;
  for (int v = 1; v <= n; ++v) {
    at[v + 1] = at[v] + 3LL * n + 1 + static_cast<std::int64_t>(extra[v]);
  }
  return at;
}

template void TextOf<std::uint16_t>(std::int64_t, std::int64_t, const std::vector<std::int64_t>&,
                                    const std::string&, Maker<std::uint16_t>&);
template void TextOf<std::uint32_t>(std::int64_t, std::int64_t, const std::vector<std::int64_t>&,
                                    const std::string&, Maker<std::uint32_t>&);

}  // namespace tulm
