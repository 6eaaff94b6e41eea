// The verdict's words for each fault, where the fault starts, where a row's
// fields lie, and the comparison of a row's fields (tally.h).
// Needs: nr planned (Plan).
// Time: a few steps a field compared; the verdict O(n). Memory: a row's
// field starts; the verdict n bytes.
#include "tulm/check/tally.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/check.h"
#include "common/text.h"

namespace tulm {

namespace {

// The characters of a cell's field: three, or all its digits.
template <class Cell>
std::int64_t Width(Cell c) {
  // Each division past three digits adds one: 12345 goes to 1234, then 123, so w ends at 5.
  std::int64_t w = 3;
  for (std::int64_t x = c; x >= 1000; x /= 10) ++w;
  return w;
}

std::string Counted(std::int64_t k, const char* one, const char* many) {
  return std::to_string(k) + " " + (k == 1 ? one : many);
}

// Where a row of the wrong length parts from the right one, and what it
// holds there.
std::string Parting(const Fault& f) {
  if (f.crlf) return "it ends in CR LF, not in a line feed alone";
  return (f.size > 0 ? "from size " + std::to_string(f.size) + " on" : std::string("at its end")) +
         ", expected " + f.expected + ", found " + f.found;
}

std::string Describe(const Fault& f, bool words) {
  const std::string node = "node " + std::to_string(f.node);
  const std::string size = node + ", size " + std::to_string(f.size) + ": ";
  switch (f.kind) {
    case Fault::kCell:
      return size + "expected " + f.expected + ", found " + f.found;  // and NoCut's words
    case Fault::kField:
      return size + "broken layout: found " + f.found + ", which is no number and no IN";
    case Fault::kRow:
      return node + ": broken layout: the row has " + (f.more ? "more than " : "") +
             Counted(f.length, "character", "characters") + ", not " + std::to_string(f.want) +
             ": " + Parting(f);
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

// For a cell whose found value is no cut of any piece of its size topped by
// its node: why; else "".
std::string NoCut(const Tree& tree, const Fault& f) {
  if (f.kind != Fault::kCell || f.cut < 0 || f.value < 0) return "";
  if (f.negative) return ", which is no cut at all (a cut is never negative)";
  const std::int64_t most = MostCut(tree, f.node, f.size);
  if (f.value <= most) return "";
  return ", which is no cut at all (no piece of " + Counted(f.size, "node", "nodes") +
         " topped by node " + std::to_string(f.node) + " is cut by more than " +
         Counted(most, "edge", "edges") + ")";
}

// A name as a shell reads it: in single quotes unless it needs none.
std::string ShellWord(const std::string& s) {
  const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("%+,-./:=@_", c) != nullptr;
  });
  if (plain) return s;
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// How to see the right piece of the first cell, when it has one: a command
// that writes nothing but the piece (no table, the answer line thrown away,
// so that no file of the user's is written over).
std::string SeeIt(const Fault& f, const std::string& input) {
  if (input.empty() || (f.kind != Fault::kCell && f.kind != Fault::kField) || f.cut < 0) return "";
  return "tulm --no-table --at=" + std::to_string(f.node) + "," + std::to_string(f.size) +
         " --piece=- " + ShellWord(input) + " /dev/null shows a piece of " +
         Counted(f.size, "node", "nodes") + " cut by " + Counted(f.cut, "edge", "edges");
}

// Where the fault starts, when some row differs and it is found.
std::string StartWords(const Tree& tree, const Tally& tally) {
  const int v = FaultStart(tree, tally);
  if (v == 0) return "";
  return "the fault starts at node " + std::to_string(v) + ": its row differs, " +
         (tree.kid[v] == 0 ? "and it has no children" : "its children's rows match");
}

}  // namespace

int Seen(const Tally& tally) {
  if (tally.end.kind == Fault::kEndsIn) return tally.end.node - 1;
  if (tally.end.kind == Fault::kEndsAfter) return tally.end.node;
  return n;
}

int FaultStart(const Tree& tree, const Tally& tally) {
  if (tally.differ.empty()) return 0;
  const int seen = Seen(tally);
  std::vector<char> differs(static_cast<std::size_t>(n) + 1, 0);
  for (int v : tally.differ) differs[static_cast<std::size_t>(v)] = 1;
  for (int v = 1; v <= seen; ++v) {
    if (!differs[static_cast<std::size_t>(v)]) continue;
    bool match = true;
    for (int c = tree.kid[v]; c != 0 && match; c = tree.nxt[c]) {
      match = c <= seen && !differs[static_cast<std::size_t>(c)];
    }
    if (match) return v;
  }
  return 0;
}

std::int64_t MostCut(const Tree& tree, int v, int size) {
  std::int64_t edges = 0;
  std::vector<int> stack{v};
  while (!stack.empty()) {
    const int u = stack.back();
    stack.pop_back();
    edges += Single(u);
    for (int c = tree.kid[u]; c != 0; c = tree.nxt[c]) stack.push_back(c);
  }
  return edges - 2 * (static_cast<std::int64_t>(size) - 1);
}

Content FieldContent(const char* s, std::int64_t len, std::int64_t& value) {
  std::int64_t i = 0;
  while (i < len && s[i] == ' ') ++i;
  value = -1;
  if (len - i == 2 && s[i] == 'I' && s[i + 1] == 'N') return Content::kIn;
  const bool minus = i < len && s[i] == '-';
  if (minus) ++i;
  if (i == len) return Content::kNeither;
  value = 0;
  for (; i < len; ++i) {
    const unsigned d = static_cast<unsigned char>(s[i]) - '0';
    if (d >= 10) {
      value = -1;
      return Content::kNeither;
    }
    value = value < kBigValue ? value * 10 + d : kBigValue;
  }
  return minus ? Content::kNegative : Content::kNumber;
}

std::string Verdict(const Tally& tally, bool words, const Tree& tree, const std::string& input) {
  if (tally.first.kind == Fault::kNoFault) return "";
  const Fault::Kind kind = tally.first.kind;
  std::string v = Describe(tally.first, words) + NoCut(tree, tally.first);
  std::vector<std::string> more;
  const std::string see = SeeIt(tally.first, input);
  if (!see.empty()) more.push_back(see);
  if (tally.cells > 0)
    more.push_back(Counted(tally.cells, "cell differs in all", "cells differ in all"));
  if (tally.rows > (kind == Fault::kRow ? 1 : 0)) {
    more.push_back(Counted(tally.rows, "row has the wrong length", "rows have the wrong length") +
                   (tally.crlf > 0 ? ", " + std::to_string(tally.crlf) + " ending in CR LF" : ""));
  }
  if (tally.last && kind != Fault::kLast) more.push_back("the last line differs");
  if (tally.end.kind != Fault::kNoFault && tally.end.kind != kind) {
    more.push_back("it " + Describe(tally.end, words));
  }
  const std::string start = StartWords(tree, tally);
  if (!start.empty()) more.push_back(start);
  for (const std::string& m : more) v += "; " + m;
  return v;
}

template <class Cell>
void FieldsOf(int row, const std::vector<std::uint64_t>& extra, const Cell* cells, RowFields& f) {
  const int v = row;
  f.v = v;
  f.part = 3LL * nr[v] + static_cast<std::int64_t>(extra[v]);
  f.start.clear();
  if (extra[v] == 0) return;
  f.start.resize(static_cast<std::size_t>(nr[v]) + 1);
  std::int64_t c = 0;
  for (int i = 0; i < nr[v]; ++i) {
    f.start[static_cast<std::size_t>(i)] = c;
    c += Width(cells[i]);
  }
  f.start[static_cast<std::size_t>(nr[v])] = c;
}

void FieldAt(const RowFields& f, std::int64_t c, std::int64_t& from, std::int64_t& to, int& size) {
  if (c >= f.part) {
    const std::int64_t i = (c - f.part) / 3;
    from = f.part + 3 * i;
    to = from + 3;
    size = nr[f.v] + static_cast<int>(i) + 1;
  } else if (f.start.empty()) {
    const std::int64_t i = c / 3;
    from = 3 * i;
    to = from + 3;
    size = static_cast<int>(i) + 1;
  } else {
    const auto i = std::upper_bound(f.start.begin(), f.start.end(), c) - f.start.begin() - 1;
    from = f.start[static_cast<std::size_t>(i)];
    to = f.start[static_cast<std::size_t>(i) + 1];
    size = static_cast<int>(i) + 1;
  }
}

std::int64_t Differ(const char* x, const char* y, std::int64_t len) {
  constexpr std::int64_t kRun = 256;
  std::int64_t i = 0;
  while (i + kRun <= len && std::memcmp(x + i, y + i, kRun) == 0) i += kRun;
  while (i < len && x[i] == y[i]) ++i;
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
    FieldAt(fields, c, lo, hi, size);
    const char* found = f + (lo - from);
    if (std::memchr(found, '\n', static_cast<std::size_t>(hi - lo)) != nullptr) return false;
    ++cells;
    if (first.kind == Fault::kNoFault) {
      const Content holds = FieldContent(found, hi - lo, first.value);
      first.kind = holds == Content::kNeither ? Fault::kField : Fault::kCell;
      first.negative = holds == Content::kNegative;
      FieldContent(e + (lo - from), hi - lo, first.cut);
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
      const char* want = e + (c - from);
      const char* got = f + (c - from);
      if (want[0] == got[0] && want[1] == got[1] && want[2] == got[2]) {
        ++agree;
        continue;
      }
      if (got[0] == '\n' || got[1] == '\n' || got[2] == '\n') return false;
      agree = 0;
      ++cells;
    }
  }
  return true;
}

template void FieldsOf<std::uint16_t>(int, const std::vector<std::uint64_t>&, const std::uint16_t*,
                                      RowFields&);
template void FieldsOf<std::int32_t>(int, const std::vector<std::uint64_t>&, const std::int32_t*,
                                     RowFields&);

}  // namespace tulm
