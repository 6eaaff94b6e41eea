#include "tulm/check/tally.h"

#include <algorithm>
#include <cstring>

#include "common/check.h"

namespace tulm {

namespace {

// The characters of a cell's field: three, or all its digits.
template <class Cell>
std::int64_t Width(Cell c) {
  std::int64_t w = 3;
  for (std::int64_t x = c; x >= 1000; x /= 10) ++w;
  return w;
}

std::string Count(std::int64_t k, const char* one, const char* many) {
  return std::to_string(k) + " " + (k == 1 ? one : many);
}

std::string Describe(const Fault& f, bool words) {
  const std::string node = "node " + std::to_string(f.node);
  const std::string size = node + ", size " + std::to_string(f.size) + ": ";
  switch (f.kind) {
    case Fault::kCell:
      return size + "expected " + f.expected + ", found " + f.found;
    case Fault::kField:
      return size + "broken layout: found " + f.found + ", which is no number and no IN";
    case Fault::kRow:
      return node + ": broken layout: the row has " + (f.more ? "more than " : "") +
             Count(f.length, "character", "characters") + ", not " + std::to_string(f.want);
    case Fault::kLast:
      return "the last line differs: expected " + f.expected + ", found " + f.found;
    case Fault::kEndsIn:
      return "ends early, in the row of " + node;
    case Fault::kEndsAfter:
      if (f.node == 0) return f.length == 0 ? "is empty" : words ? "holds no word" : "ends early";
      if (f.node == n) return "ends early, before the last line";
      return "ends early, after " + node;
    case Fault::kRunsOn:
      return "runs on past the last line";
    case Fault::kNoFault:
      break;
  }
  return "";
}

}  // namespace

std::string Verdict(const Tally& tally, bool words) {
  if (tally.Same()) return "";
  const Fault::Kind kind = tally.first.kind;
  std::string v = Describe(tally.first, words);
  std::vector<std::string> more;
  if (tally.cells > 0) more.push_back(Count(tally.cells, "cell differs in all", "cells differ in all"));
  if (tally.rows > (kind == Fault::kRow ? 1 : 0)) {
    more.push_back(Count(tally.rows, "row has the wrong length", "rows have the wrong length"));
  }
  if (tally.last && kind != Fault::kLast) more.push_back("the last line differs");
  if (tally.end.kind != Fault::kNoFault && tally.end.kind != kind) {
    more.push_back("it " + Describe(tally.end, words));
  }
  for (const std::string& m : more) v += "; " + m;
  return v;
}

template <class Cell>
void RowFields::Of(int row, const std::vector<std::uint64_t>& extra, const Cell* cells) {
  v = row;
  part = 3LL * nr[v] + static_cast<std::int64_t>(extra[v]);
  start.clear();
  if (extra[v] == 0) return;
  start.resize(static_cast<std::size_t>(nr[v]) + 1);
  std::int64_t c = 0;
  for (int i = 0; i < nr[v]; ++i) {
    start[static_cast<std::size_t>(i)] = c;
    c += Width(cells[i]);
  }
  start[static_cast<std::size_t>(nr[v])] = c;
}

void RowFields::At(std::int64_t c, std::int64_t& from, std::int64_t& to, int& size) const {
  if (c >= part) {
    const std::int64_t i = (c - part) / 3;
    from = part + 3 * i;
    to = from + 3;
    size = nr[v] + static_cast<int>(i) + 1;
  } else if (start.empty()) {
    const std::int64_t i = c / 3;
    from = 3 * i;
    to = from + 3;
    size = static_cast<int>(i) + 1;
  } else {
    const auto i = std::upper_bound(start.begin(), start.end(), c) - start.begin() - 1;
    from = start[static_cast<std::size_t>(i)];
    to = start[static_cast<std::size_t>(i) + 1];
    size = static_cast<int>(i) + 1;
  }
}

bool Formed(const char* s, std::int64_t len) {
  std::int64_t i = 0;
  while (i < len && s[i] == ' ') ++i;
  if (i == len) return false;
  if (len - i == 2 && s[i] == 'I' && s[i + 1] == 'N') return true;
  for (; i < len; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

std::int64_t Differ(const char* a, const char* b, std::int64_t len) {
  constexpr std::int64_t kRun = 256;
  std::int64_t i = 0;
  while (i + kRun <= len && std::memcmp(a + i, b + i, kRun) == 0) i += kRun;
  while (i < len && a[i] == b[i]) ++i;
  return i;
}

bool CompareRow(const RowFields& fields, std::int64_t from, std::int64_t to, const char* e,
                const char* f, std::int64_t fileAt, std::int64_t& cells, Fault& first) {
  const std::int64_t feed = fields.part + 3LL * (n - nr[fields.v]);  // the line feed
  for (std::int64_t c = from; c < to;) {
    c += Differ(e + (c - from), f + (c - from), to - c);
    if (c >= to) break;
    if (c == feed) return false;
    std::int64_t lo, hi;
    int size;
    fields.At(c, lo, hi, size);
    const char* found = f + (lo - from);
    if (std::memchr(found, '\n', static_cast<std::size_t>(hi - lo)) != nullptr) return false;
    ++cells;
    if (first.kind == Fault::kNoFault) {
      first.kind = Formed(found, hi - lo) ? Fault::kCell : Fault::kField;
      first.at = fileAt + lo;
      first.node = fields.v;
      first.size = size;
      first.expected = common::Quoted(e + (lo - from), static_cast<std::size_t>(hi - lo));
      first.found = common::Quoted(found, static_cast<std::size_t>(hi - lo));
    }
    c = hi;
    // Where the fields are three characters each, on field by field while
    // they keep differing: a wrong line costs a few steps a field.
    const std::int64_t stretch = c >= fields.part || fields.start.empty() ? std::min(to, feed) : c;
    for (int agree = 0; c + 3 <= stretch && agree < 8; c += 3) {
      const char* a = e + (c - from);
      const char* b = f + (c - from);
      if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) {
        ++agree;
        continue;
      }
      if (b[0] == '\n' || b[1] == '\n' || b[2] == '\n') return false;
      agree = 0;
      ++cells;
    }
  }
  return true;
}

template void RowFields::Of<std::uint16_t>(int, const std::vector<std::uint64_t>&,
                                           const std::uint16_t*);
template void RowFields::Of<std::uint32_t>(int, const std::vector<std::uint64_t>&,
                                           const std::uint32_t*);

}  // namespace tulm
