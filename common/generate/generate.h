// Input files on demand, for either program: a tree of a named shape
// (shapes.h) as a parent list, its nodes numbered and its pairs ordered at
// random unless asked in order, with, on request, the quirks the format gives
// a meaning to. The same request gives the same bytes on any machine, build
// and thread count. This file: the request, the list as a value (for small
// trees), and the pairs of a list computed one by one (for the writer).
// For each program's rules (common::Program):
//   kTulm            node 1 is the root; shuffled, nodes 2..n are numbered
//                    at random; ordered, in generation order.
//   kQuellar         the root is the highest-numbered node without a parent;
//                    shuffled, any node may be the root; ordered, node g of
//                    the generation is numbered N + 1 - g (the root is N).
// Quirks, each in the meaning the programs document: a pair whose parent is
// outside 1..n (its child's subtree then hangs under no node), a pair whose
// child is outside 1..n (tulm counts it at the parent), a child named twice
// (the later pair wins; the node it replaced is left without a parent), a
// cycle of parent links (a node's pair naming a node of its own subtree),
// and, for tulm, node 1 given a parent outside 1..n. Numbers outside 1..n
// stay within what the program reads (tulm 0..n + 999, quellar
// 0..max(N, 104)); tulm's node 1 is never on a cycle, quellar's root stays
// the highest-numbered node without a parent.
// Shuffled, the file's pairs come in the order of their children's numbers
// under a shuffle of their own, so that a pair's child and its generation
// index come from two lookups (the order's, and the numbering's back), its
// parent's number from a third.
// Needs: a request that Refusal passes. Time: O(n) for a list; O(1) a pair,
// three shuffles' lookups (faster by batches of kStepMost). Memory: the
// list; a draft holds its shuffles' tables (8 bytes a node up to 65536
// nodes, some 60 KiB each at 10^8), the uniform shape's parents and the
// quirks. Threads: MakeDraft's uniform shape on the team; the pairs read
// off a draft on any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/generate/shapes.h"
#include "common/generate/shuffle.h"

namespace common {

// The most nodes a request may ask for.
constexpr long long kMostNodes = 2000000000;

// What --generate is asked for.
struct Wanted {
  std::string shape = "random";
  long long nodes = 10;
  long long param = 0;  // P or K: DefaultParam(rules, nodes) when none is given
  std::uint64_t seed = 1;
  bool ordered = false;
  bool quirks = false;
  Program rules = kTulm;
};

// The parameter when none is given: tulm's P = (n + 1) / 2, quellar's K = N.
long long DefaultParam(Program rules, long long nodes);

// "" when w can be made, else what is wrong, as a usage error says it
// ("unknown shape tree", "--nodes needs a number from 1 to 2000000000",
// "--param needs a number from 1 to n = 10").
std::string Refusal(const Wanted& w);

struct Pair {
  int parent;
  int child;
};

// A tree as an input file holds it.
struct ParentList {
  int count = 0;            // n or N
  int param = 0;            // P or K
  std::vector<Pair> pairs;  // count - 1 of them, in file order
};

// The list --generate writes for w, in memory.
ParentList MakeList(const Wanted& w);

// Its bytes: "count param\n", then "parent child\n" for each pair.
std::string ListText(const ParentList& list);

// A quirk: the pair at place `at` of the file, changed.
struct Quirk {
  std::uint64_t at;
  Pair pair;
};

// What the pairs of a request are made from.
struct Draft {
  Wanted wanted;
  std::uint64_t n = 1;
  Shape shape;
  bool shuffled = false;
  // Shuffled: the number of node g is 2 + names(g - 2) for tulm's nodes
  // 2..n, 1 + names(g - 1) for quellar's 1..N; the pair at place q is that
  // of the child whose number is the order(q)-th of the children's numbers.
  Shuffle names;
  Shuffle order;
  std::uint64_t root = 0;     // shuffled, quellar: names(0), the root's
  std::vector<Quirk> quirks;  // by place
};

// The draft of a request (threads: for the uniform shape's making).
Draft MakeDraft(const Wanted& w, int threads);

// The most bytes MakeDraft holds for w on threads threads, beyond its small
// tables.
double DraftBytes(const Wanted& w, int threads);

// The number of node g of the generation (1 <= g <= n) in the file.
inline std::uint64_t NameOf(const Draft& d, std::uint64_t g) {
  if (d.wanted.rules == kTulm) {
    return d.shuffled && g > 1 ? 2 + Shuffled(d.names, g - 2) : g;
  }
  return d.shuffled ? 1 + Shuffled(d.names, g - 1) : d.n + 1 - g;
}

// The generation index of the child of the pair at place q, 0 <= q < n - 1.
inline std::uint64_t ChildAt(const Draft& d, std::uint64_t q) {
  if (!d.shuffled) return q + 2;
  const std::uint64_t x = Shuffled(d.order, q);
  if (d.wanted.rules == kTulm) return 2 + Unshuffled(d.names, x);
  return 1 + Unshuffled(d.names, x < d.root ? x : x + 1);
}

// The place of the pair whose child is node g, 2 <= g <= n (ChildAt's inverse).
inline std::uint64_t PlaceOf(const Draft& d, std::uint64_t g) {
  if (!d.shuffled) return g - 2;
  if (d.wanted.rules == kTulm) return Unshuffled(d.order, Shuffled(d.names, g - 2));
  const std::uint64_t y = Shuffled(d.names, g - 1);
  return Unshuffled(d.order, y < d.root ? y : y - 1);
}

// The pair at place q of the plain tree (quirks aside).
inline Pair PlainPairAt(const Draft& d, std::uint64_t q) {
  const std::uint64_t g = ChildAt(d, q);
  return Pair{static_cast<int>(NameOf(d, ParentOf(d.shape, g))), static_cast<int>(NameOf(d, g))};
}

// The most places or nodes the batches below take at once.
constexpr int kStepMost = 256;

// The same for count <= kStepMost places or nodes at once: g[i] =
// ChildAt(d, q + i) and name[i] = NameOf(d, g[i]); g[i] = NameOf(d, g[i])
// in place.
void ChildrenAt(const Draft& d, std::uint64_t q, int count, std::uint32_t* g, std::uint32_t* name);
void NamesOf(const Draft& d, std::uint32_t* g, int count);

// "n param\n".
std::string HeadText(const Draft& d);

// Writes the decimal digits of v at p; past them. At most 20 characters.
char* PutNumber(char* p, long long v);

// The four digits of each number below 10000, leading zeros and all, in turn
// (and four more bytes, so that any four of them can be read).
struct DigitTable {
  char text[4 * 10000 + 4];
};
extern const DigitTable kDigits;

namespace digits_detail {

// The digits of v < 10000 without leading zeros; writes 4 bytes at p.
inline char* Lead(char* p, std::uint32_t v) {
  const int digits = 1 + (v >= 10) + (v >= 100) + (v >= 1000);
  std::memcpy(p, kDigits.text + 4 * v + 4 - digits, 4);
  return p + digits;
}

// The four digits of v < 10000.
inline char* Four(char* p, std::uint32_t v) {
  std::memcpy(p, kDigits.text + 4 * v, 4);
  return p + 4;
}

}  // namespace digits_detail

// Writes the decimal digits of v at p, and may write up to three bytes more;
// past the digits.
inline char* PutDecimal(char* p, std::uint32_t v) {
  using digits_detail::Four;
  using digits_detail::Lead;
  if (v < 10000) return Lead(p, v);
  if (v < 100000000) {
    const std::uint32_t high = v / 10000;
    return Four(Lead(p, high), v - high * 10000);
  }
  const std::uint32_t top = v / 100000000, rest = v - top * 100000000, high = rest / 10000;
  return Four(Four(Lead(p, top), high), rest - high * 10000);
}

}  // namespace common
