// The request vetted, the draft of a tree made from it (its shape, the two
// shuffles that number its nodes and order its pairs, its quirks drawn),
// and the pairs read off a draft one by one, or as a small list's text
// (generate.h).
// Needs: a request that Refusal passes. Time: O(1) a pair; the draft's
// shuffles and the uniform shape's table O(n / threads) to make. Memory: the
// draft (DraftBytes). Threads: the uniform shape's passes on the team.
#include "common/generate/generate.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>

#include "common/generate/random.h"
#include "common/table.h"

namespace common {

namespace {

// Streams of draws under a seed (the shapes take theirs from 16 on).
constexpr std::uint64_t kNamesStream = 1, kOrderStream = 2, kQuirksStream = 3;

// The rounds of the networks (shuffle.h) that number the nodes and order
// the pairs: the order only spreads the children's numbers over the file,
// each of which the numbering has made a random node.
constexpr int kNameRounds = 3, kOrderRounds = 3;

// A number outside 1..n that the program still reads, drawn uniformly:
// tulm 0 or n + 1..n + 999, quellar 0 or N + 1..104.
int Outside(const Draft& d, std::uint64_t key, std::uint64_t index) {
  const long long n = static_cast<long long>(d.n);
  const long long above =
      d.wanted.rules == kTulm ? kTulmSlack - 1 : std::max<long long>(0, kQuellarLow - n);
  const long long u =
      static_cast<long long>(Below(key, index, static_cast<std::uint64_t>(above) + 1));
  return u == 0 ? 0 : static_cast<int>(n + u);
}

// Draws the quirks: each attempt changes the pair of one node not changed
// before, and is given up when it would break the program's rules.
std::vector<Quirk> Quirks(const Draft& d) {
  std::vector<Quirk> quirks;
  const std::uint64_t n = d.n;
  if (!d.wanted.quirks || n < 2) return quirks;
  const bool tulm = d.wanted.rules == kTulm;
  const std::uint64_t key = StreamKey(d.wanted.seed, kQuirksStream);
  const std::uint64_t attempts = 1 + Below(key, 0, Isqrt(n - 1) / 2 + 1);
  const std::uint64_t root = NameOf(d, 1);
  std::set<std::uint64_t> changed;
  for (std::uint64_t a = 0; a < attempts; ++a) {
    const std::uint64_t at = 1 + 8 * a;  // this attempt's draws
    const std::uint64_t kind = Below(key, at, tulm ? 5 : 4);
    std::uint64_t c = 2 + Below(key, at + 1, n - 1);
    const int name = static_cast<int>(NameOf(d, c));
    // Quellar's root stays the highest-numbered node without a parent.
    const bool orphanable = tulm || static_cast<std::uint64_t>(name) < root;
    Pair pair{};
    if (kind == 0) {  // the parent outside 1..n
      pair = Pair{Outside(d, key, at + 2), name};
      if (pair.parent == 0 && !orphanable) continue;
    } else if (kind == 1) {  // the child outside 1..n: c is left without a parent
      if (!orphanable) continue;
      pair = Pair{static_cast<int>(NameOf(d, ParentOf(d.shape, c))), Outside(d, key, at + 2)};
    } else if (kind == 2) {  // another child named twice: c is left without a parent
      const std::uint64_t twice = 2 + Below(key, at + 2, n - 1);
      if (twice == c || !orphanable) continue;
      const std::uint64_t parent =
          Below(key, at + 3, 2) == 0 ? ParentOf(d.shape, twice) : 1 + Below(key, at + 4, n);
      pair = Pair{static_cast<int>(NameOf(d, parent)), static_cast<int>(NameOf(d, twice))};
    } else if (kind == 3) {  // a cycle: c's pair names a node of its subtree, or c
      const std::uint64_t below = c;
      for (std::uint64_t up = Below(key, at + 2, 4); up > 0 && ParentOf(d.shape, c) != 1; --up) {
        c = ParentOf(d.shape, c);
      }
      pair = Pair{static_cast<int>(NameOf(d, below)), static_cast<int>(NameOf(d, c))};
    } else {  // tulm's node 1 given a parent outside 1..n: c is left without one
      pair = Pair{Outside(d, key, at + 2), 1};
    }
    if (!changed.insert(c).second) continue;
    quirks.push_back(Quirk{PlaceOf(d, c), pair});
  }
  std::sort(quirks.begin(), quirks.end(),
            [](const Quirk& x, const Quirk& y) { return x.at < y.at; });
  return quirks;
}

}  // namespace

long long DefaultParam(Program rules, long long nodes) {
  return rules == kTulm ? (nodes + 1) / 2 : nodes;
}

std::string Refusal(const Wanted& w) {
  if (ShapeIndex(w.shape) < 0) {
    std::string all;
    for (int k = 0; k < kShapeCount; ++k) all += std::string(k > 0 ? ", " : "") + kShapeNames[k];
    return "unknown shape " + w.shape + " (" + all + ")";
  }
  if (w.nodes < 1 || w.nodes > kMostNodes) {
    return "option --nodes needs a number from 1 to " + std::to_string(kMostNodes);
  }
  if (w.rules == kTulm && (w.param < 1 || w.param > w.nodes)) {
    return "option --param needs a number from 1 to n = " + std::to_string(w.nodes);
  }
  if (w.param < INT_MIN || w.param > INT_MAX) {
    return "option --param needs a number from " + std::to_string(INT_MIN) + " to " +
           std::to_string(INT_MAX);
  }
  return "";
}

double DraftBytes(const Wanted& w, int threads) {
  const std::uint64_t n = static_cast<std::uint64_t>(w.nodes);
  const double tables = n <= kShuffleTable ? 16.0 * n : 0.0;
  const double quirks = w.quirks ? 64.0 * (Isqrt(n) / 2 + 1) : 0.0;
  return ShapeBytes(ShapeIndex(w.shape), n, threads) + (w.ordered ? 0.0 : tables) + quirks;
}

Draft MakeDraft(const Wanted& w, int threads) {
  Draft d;
  d.wanted = w;
  d.n = static_cast<std::uint64_t>(w.nodes);
  d.shape = MakeShape(ShapeIndex(w.shape), d.n, w.seed, threads);
  d.shuffled = !w.ordered && d.n >= 2;
  if (d.shuffled) {
    const std::uint64_t named = w.rules == kTulm ? d.n - 1 : d.n;
    d.names = MakeShuffle(named, StreamKey(w.seed, kNamesStream), kNameRounds);
    d.order = MakeShuffle(d.n - 1, StreamKey(w.seed, kOrderStream), kOrderRounds);
    d.root = w.rules == kQuellar ? Shuffled(d.names, 0) : 0;
  }
  d.quirks = Quirks(d);
  return d;
}

ParentList MakeList(const Wanted& w) {
  const Draft d = MakeDraft(w, 1);
  ParentList list;
  list.count = static_cast<int>(d.n);
  list.param = static_cast<int>(w.param);
  list.pairs.reserve(d.n - 1);
  std::size_t next = 0;
  for (std::uint64_t q = 0; q + 1 < d.n; ++q) {
    if (next < d.quirks.size() && d.quirks[next].at == q) {
      list.pairs.push_back(d.quirks[next++].pair);
    } else {
      list.pairs.push_back(PlainPairAt(d, q));
    }
  }
  return list;
}

namespace {

constexpr DigitTable MakeDigitTable() {
  DigitTable t{};
  for (int v = 0; v < 10000; ++v) {
    t.text[4 * v] = static_cast<char>('0' + v / 1000);
    t.text[4 * v + 1] = static_cast<char>('0' + v / 100 % 10);
    t.text[4 * v + 2] = static_cast<char>('0' + v / 10 % 10);
    t.text[4 * v + 3] = static_cast<char>('0' + v % 10);
  }
  return t;
}

}  // namespace

const DigitTable kDigits = MakeDigitTable();

char* PutNumber(char* p, long long v) {
  unsigned long long u = static_cast<unsigned long long>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0ULL - u;
  }
  // Four digits at a time from the right, into a buffer of their own.
  char digits[24];
  char* q = digits + sizeof digits;
  while (u >= 10000) {
    q -= 4;
    std::memcpy(q, kDigits.text + 4 * (u % 10000), 4);
    u /= 10000;
  }
  const char* lead = kDigits.text + 4 * u;
  int skip = 0;
  while (skip < 3 && lead[skip] == '0') ++skip;
  q -= 4 - skip;
  std::memcpy(q, lead + skip, static_cast<std::size_t>(4 - skip));
  const std::size_t len = static_cast<std::size_t>(digits + sizeof digits - q);
  std::memcpy(p, q, len);
  return p + len;
}

void ChildrenAt(const Draft& d, std::uint64_t q, int count, std::uint32_t* g, std::uint32_t* name) {
  if (!d.shuffled) {
    for (int i = 0; i < count; ++i) g[i] = static_cast<std::uint32_t>(q + 2 + i);
    std::memcpy(name, g, sizeof(std::uint32_t) * static_cast<std::size_t>(count));
    NamesOf(d, name, count);
    return;
  }
  const bool tulm = d.wanted.rules == kTulm;
  for (int i = 0; i < count; ++i)
    g[i] = static_cast<std::uint32_t>(q + static_cast<std::uint64_t>(i));
  ShuffleEach(d.order, g, count);
  if (!tulm) {
    const std::uint32_t root = static_cast<std::uint32_t>(d.root);
    for (int i = 0; i < count; ++i) g[i] += g[i] >= root;
  }
  std::memcpy(name, g, sizeof(std::uint32_t) * static_cast<std::size_t>(count));
  UnshuffleEach(d.names, g, count);
  const std::uint32_t first = tulm ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    name[i] += first;
    g[i] += first;
  }
}

void NamesOf(const Draft& d, std::uint32_t* g, int count) {
  if (d.wanted.rules == kTulm) {
    if (!d.shuffled) return;
    // The root keeps number 1: the others are shuffled together.
    std::uint32_t other[kStepMost];
    int others = 0;
    for (int i = 0; i < count; ++i) {
      other[others] = g[i] - 2;
      others += g[i] != 1;
    }
    ShuffleEach(d.names, other, others);
    others = 0;
    for (int i = 0; i < count; ++i) {
      const bool root = g[i] == 1;
      const std::uint32_t named = other[others] + 2;  // others <= i: within the step
      g[i] = root ? 1 : named;
      others += !root;
    }
  } else if (d.shuffled) {
    for (int i = 0; i < count; ++i) g[i] -= 1;
    ShuffleEach(d.names, g, count);
    for (int i = 0; i < count; ++i) g[i] += 1;
  } else {
    const std::uint32_t top = static_cast<std::uint32_t>(d.n + 1);
    for (int i = 0; i < count; ++i) g[i] = top - g[i];
  }
}

std::string HeadText(const Draft& d) {
  char buf[32];
  char* p = PutNumber(buf, static_cast<long long>(d.n));
  *p++ = ' ';
  p = PutNumber(p, d.wanted.param);
  *p++ = '\n';
  return std::string(buf, p);
}

std::string ListText(const ParentList& list) {
  std::string s;
  s.reserve(24 * (list.pairs.size() + 1));
  char buf[32];
  char* p = PutNumber(buf, list.count);
  *p++ = ' ';
  p = PutNumber(p, list.param);
  *p++ = '\n';
  s.append(buf, p);
  for (const Pair& pr : list.pairs) {
    p = PutNumber(buf, pr.parent);
    *p++ = ' ';
    p = PutNumber(p, pr.child);
    *p++ = '\n';
    s.append(buf, p);
  }
  return s;
}

}  // namespace common
