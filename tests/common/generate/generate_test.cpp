// The generator: its bytes for fixed seeds, every shape a tree under its
// program's root, one tree whatever the numbering, the shuffles bijections,
// the uniform shape uniform, and the writer's bytes those of the list on any
// number of threads and across blocks.
// Needs: nothing. Time: a few seconds (shuffles of up to 2^20 places). Memory:
// the lists. Threads: up to 48 (the writer).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/generate/generate.h"
#include "common/generate/random.h"
#include "common/generate/shuffle.h"
#include "common/generate/write.h"
#include "tests/common/generate/want.h"

namespace {

using common::ParentList;
using common::Program;
using common::Wanted;

std::uint64_t Digest(const std::string& s) {  // FNV-1a
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// A plain tree's root and children lists, from a list; the root is 0 when
// the list is no tree under its program's root (a node named twice, a
// number outside 1..n, a node the root does not reach).
struct Shaped {
  int root = 0;
  std::vector<std::vector<int>> children;
};

Shaped Read(const ParentList& l, Program rules) {
  Shaped s;
  const int n = l.count;
  std::vector<int> parent(n + 1, 0);
  for (const common::Pair& p : l.pairs) {
    if (p.parent < 1 || p.parent > n || p.child < 1 || p.child > n || parent[p.child] != 0) {
      return s;
    }
    parent[p.child] = p.parent;
  }
  int root = 0, roots = 0;
  for (int v = 1; v <= n; ++v) {
    if (parent[v] == 0) {
      root = v;
      ++roots;
    }
  }
  if (roots != 1 || (rules == common::kTulm && root != 1)) return s;
  s.children.assign(n + 1, {});
  for (int v = 1; v <= n; ++v) {
    if (parent[v] != 0) s.children[parent[v]].push_back(v);
  }
  std::vector<int> seen{root};
  for (std::size_t at = 0; at < seen.size(); ++at) {
    for (int c : s.children[seen[at]]) seen.push_back(c);
  }
  if (static_cast<int>(seen.size()) == n) s.root = root;
  return s;
}

// The tree's form whatever its numbering: each subtree's children's forms
// sorted, in parentheses.
std::string Form(const Shaped& s) {
  std::vector<int> order{s.root};
  for (std::size_t at = 0; at < order.size(); ++at) {
    for (int c : s.children[order[at]]) order.push_back(c);
  }
  std::vector<std::string> form(s.children.size());
  for (auto v = order.rbegin(); v != order.rend(); ++v) {
    std::vector<std::string> parts;
    for (int c : s.children[*v]) parts.push_back(std::move(form[c]));
    std::sort(parts.begin(), parts.end());
    form[*v] = "(";
    for (const std::string& p : parts) form[*v] += p;
    form[*v] += ")";
  }
  return form[s.root];
}

struct Outline {
  int height = 0, widest = 0, leaves = 0;
};

Outline OutlineOf(const Shaped& s) {
  Outline m;
  std::vector<int> depth(s.children.size(), 0), order{s.root};
  for (std::size_t at = 0; at < order.size(); ++at) {
    const int v = order[at];
    m.height = std::max(m.height, depth[v]);
    m.widest = std::max(m.widest, static_cast<int>(s.children[v].size()));
    if (s.children[v].empty()) ++m.leaves;
    for (int c : s.children[v]) {
      depth[c] = depth[v] + 1;
      order.push_back(c);
    }
  }
  return m;
}

const std::vector<long long> kSizes = {1, 2, 3, 4, 7, 64, 1000};

TEST(Generate, SmallListOfAFixedSeed) {
  EXPECT_EQ(common::ListText(common::MakeList(Want("random", 6, common::kTulm, 7))),
            "6 3\n5 4\n6 5\n1 3\n1 2\n2 6\n");
  EXPECT_EQ(common::ListText(common::MakeList(Want("uniform", 6, common::kQuellar, 7))),
            "6 6\n5 4\n1 5\n2 3\n5 2\n3 6\n");
  EXPECT_EQ(common::ListText(common::MakeList(Want("path", 5, common::kQuellar, 7, true))),
            "5 5\n5 4\n4 3\n3 2\n2 1\n");
  EXPECT_EQ(common::ListText(common::MakeList(Want("star", 4, common::kTulm, 1, true))),
            "4 2\n1 2\n1 3\n1 4\n");
}

// Each shape's bytes at 300 nodes (and 100003, past the shuffles' tables),
// numbered at random, for both programs, with and without quirks.
TEST(Generate, BytesOfFixedSeeds) {
  const std::map<std::string, std::uint64_t> want = {
      {"random", 0x3cdc41fddabdc9f6ULL},      {"uniform", 0xbc3ddac6c1a62b24ULL},
      {"path", 0xa5b562c374646f46ULL},        {"star", 0xf8dc1c21f4fc9764ULL},
      {"caterpillar", 0x5b3d6a7465f263cdULL}, {"broom", 0x88f500a2f3dd76deULL},
      {"binary", 0x72e2d72c31d26c39ULL},      {"spider", 0x3a25457dfd2ea2a3ULL},
      {"lobster", 0xd1fbc76a00831a2eULL},     {"comb", 0x3419508a42859877ULL},
      {"deep", 0xff333f8e866ac0d2ULL},        {"branchy", 0xf9155b004f9fca20ULL},
      {"comet", 0xa139f9944c1352f2ULL},       {"zigzag", 0xb8a92ee87cb020bcULL},
      {"brush", 0x37f2bc22693d3345ULL}};
  for (int k = 0; k < common::kShapeCount; ++k) {
    std::string all;
    for (Program rules : {common::kTulm, common::kQuellar}) {
      for (bool quirks : {false, true}) {
        all += common::ListText(common::MakeList(Want(common::kShapeNames[k], 300, rules, 11, false, quirks)));
      }
    }
    all += common::ListText(common::MakeList(Want(common::kShapeNames[k], 100003, common::kTulm, 5)));
    ASSERT_EQ(want.count(common::kShapeNames[k]), 1u) << common::kShapeNames[k];
    EXPECT_EQ(Digest(all), want.at(common::kShapeNames[k])) << common::kShapeNames[k];
  }
}

TEST(Generate, EveryShapeIsATreeUnderItsRoot) {
  for (int k = 0; k < common::kShapeCount; ++k) {
    for (Program rules : {common::kTulm, common::kQuellar}) {
      for (long long n : kSizes) {
        for (bool ordered : {true, false}) {
          const Wanted w = Want(common::kShapeNames[k], n, rules, 3 + n, ordered);
          SCOPED_TRACE(w.shape + " " + std::to_string(n) + (ordered ? " ordered" : " shuffled") +
                       (rules == common::kTulm ? " tulm" : " quellar"));
          const ParentList l = common::MakeList(w);
          ASSERT_EQ(l.count, n);
          ASSERT_EQ(l.param, rules == common::kTulm ? (n + 1) / 2 : n);
          ASSERT_EQ(l.pairs.size(), static_cast<std::size_t>(n - 1));
          const Shaped s = Read(l, rules);
          ASSERT_NE(s.root, 0);
          if (ordered) {  // parents before children: tulm numbers them lower, quellar higher
            EXPECT_EQ(s.root, rules == common::kTulm ? 1 : n);
            for (std::size_t q = 0; q < l.pairs.size(); ++q) {
              const common::Pair p = l.pairs[q];
              EXPECT_EQ(static_cast<long long>(p.child), rules == common::kTulm ? static_cast<long long>(q) + 2 : n - 1 - static_cast<long long>(q));
              EXPECT_TRUE(rules == common::kTulm ? p.parent < p.child : p.parent > p.child);
            }
          }
        }
      }
    }
  }
}

// Ordered, tulm's rules, 1000 nodes: height, most children, leaves.
TEST(Generate, ShapesHaveTheirForm) {
  struct Row {
    const char* shape;
    int height, widest, leaves;
  };
  const Row rows[] = {
      {"path", 999, 1, 1},          {"star", 1, 999, 999},       {"binary", 9, 2, 500},
      {"caterpillar", 500, 2, 500}, {"broom", 500, 500, 500},    {"spider", 33, 31, 31},
      {"lobster", 334, 2, 334},     {"comb", 61, 2, 33},         {"comet", 500, 500, 500},
      {"zigzag", 334, 2, 334},      {"brush", 44, 44, 956},
  };
  for (const Row& r : rows) {
    const Outline m = OutlineOf(Read(common::MakeList(Want(r.shape, 1000, common::kTulm, 1, true)),
                                    common::kTulm));
    EXPECT_EQ(m.height, r.height) << r.shape;
    EXPECT_EQ(m.widest, r.widest) << r.shape;
    EXPECT_EQ(m.leaves, r.leaves) << r.shape;
  }
  // The spine's next node last among its children, and heaviest but near
  // the end; zigzag's heavy child first and last in turn.
  for (const char* shape : {"caterpillar", "lobster", "comb", "comet", "brush", "zigzag"}) {
    const Shaped s = Read(common::MakeList(Want(shape, 999, common::kTulm, 1, true)), common::kTulm);
    std::vector<int> size(s.children.size(), 1);
    for (std::size_t v = s.children.size() - 1; v >= 1; --v) {
      for (int c : s.children[v]) size[v] += size[c];
    }
    int turns = 0;
    for (std::size_t v = 1; v < s.children.size(); ++v) {
      const std::vector<int>& c = s.children[v];
      if (c.size() < 2 || size[v] < 100) continue;
      const bool last = size[c.back()] > size[c.front()];
      if (std::string(shape) == "zigzag") {
        turns += last ? 1 : -1;
        EXPECT_LE(std::abs(turns), 1) << shape << " node " << v;
      } else {
        EXPECT_TRUE(last) << shape << " node " << v;
      }
    }
  }
}

TEST(Generate, OrderedAndShuffledAreOneTree) {
  for (int k = 0; k < common::kShapeCount; ++k) {
    for (Program rules : {common::kTulm, common::kQuellar}) {
      for (long long n : {5LL, 100LL, 3000LL}) {
        const std::string shape = common::kShapeNames[k];
        SCOPED_TRACE(shape + " " + std::to_string(n));
        const ParentList a = common::MakeList(Want(shape, n, rules, 9, true));
        const ParentList b = common::MakeList(Want(shape, n, rules, 9, false));
        EXPECT_EQ(Form(Read(a, rules)), Form(Read(b, rules)));
        if (n >= 100) {
          EXPECT_NE(common::ListText(a), common::ListText(b));
        }
      }
    }
  }
  // quellar's root takes any number; tulm's is node 1.
  std::set<int> roots;
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    roots.insert(Read(common::MakeList(Want("random", 5, common::kQuellar, seed)), common::kQuellar).root);
  }
  EXPECT_EQ(roots, (std::set<int>{1, 2, 3, 4, 5}));
}

TEST(Shuffle, IsABijectionBothWays) {
  for (std::uint64_t size : {1ULL, 2ULL, 3ULL, 1000ULL, 65536ULL, 65537ULL, 100003ULL, 1ULL << 20}) {
    const common::Shuffle s = common::MakeShuffle(size, common::StreamKey(size, 1), 2 + static_cast<int>(size % 3));
    std::vector<char> hit(size, 0);
    std::uint64_t fixed = 0;
    for (std::uint64_t x = 0; x < size; ++x) {
      const std::uint64_t y = common::Shuffled(s, x);
      ASSERT_LT(y, size);
      ASSERT_EQ(hit[y], 0) << size;
      hit[y] = 1;
      ASSERT_EQ(common::Unshuffled(s, y), x);
      fixed += y == x;
    }
    if (size >= 1000) {
      EXPECT_LT(fixed, 20u) << size;
    }
  }
}

// Labelled trees on 4 and 5 nodes under tulm's root (4^2 and 5^3 of them),
// and rooted anywhere on 4 nodes for quellar (4^3): each as often as any
// other, within five standard deviations.
TEST(Generate, UniformShapeIsUniform) {
  struct Row {
    long long n;
    Program rules;
    int trees;
  };
  for (const Row& r : {Row{4, common::kTulm, 16}, Row{5, common::kTulm, 125}, Row{4, common::kQuellar, 64}}) {
    const int draws = 200 * r.trees;
    std::map<std::string, int> seen;
    for (int seed = 0; seed < draws; ++seed) {
      ParentList l = common::MakeList(Want("uniform", r.n, r.rules, static_cast<std::uint64_t>(seed)));
      std::vector<int> parent(r.n + 1, 0);
      for (const common::Pair& p : l.pairs) parent[p.child] = p.parent;
      seen[std::string(parent.begin(), parent.end())]++;
    }
    EXPECT_EQ(static_cast<int>(seen.size()), r.trees);
    const double mean = 200, spread = 5 * std::sqrt(200.0);
    for (const auto& [tree, count] : seen) {
      EXPECT_NEAR(count, mean, spread) << r.n;
    }
  }
}

// A temporary file's bytes after write(fd).
std::string Written(const common::Draft& d, bool seek, int threads) {
  FILE* f = std::tmpfile();
  const int fd = fileno(f);
  std::int64_t length = 0;
  EXPECT_EQ(common::WriteDraft(d, fd, 0, seek, threads, length), 0);
  std::string s(static_cast<std::size_t>(length), '\0');
  EXPECT_EQ(pread(fd, &s[0], s.size(), 0), length);
  std::fclose(f);
  return s;
}

TEST(WriteDraft, SameBytesOnAnyThreadsAcrossBlocks) {
  const long long blocks = static_cast<long long>(common::kBlockPairs);
  struct Row {
    const char* shape;
    long long n;
    Program rules;
    bool ordered, quirks;
  };
  const Row rows[] = {{"random", 3 * blocks + 2, common::kTulm, false, true},
                      {"path", 120 * blocks + 7, common::kQuellar, false, true},
                      {"uniform", 2 * blocks + 1, common::kQuellar, false, false},
                      {"caterpillar", blocks, common::kTulm, true, false},
                      {"brush", blocks + 1, common::kQuellar, true, true},
                      {"star", 1, common::kTulm, false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.shape);
    const Wanted w = Want(r.shape, r.n, r.rules, 21, r.ordered, r.quirks);
    const std::string want = common::ListText(common::MakeList(w));
    // Many more threads than cores: a maker that loses its core has its
    // block made again by another.
    for (int threads : {1, 8, 48}) {
      const common::Draft d = common::MakeDraft(w, threads);
      EXPECT_TRUE(Written(d, true, threads) == want) << threads << " threads at offsets";
      EXPECT_TRUE(Written(d, false, threads) == want) << threads << " threads in order";
    }
  }
}

// The uniform shape's passes on stretches of the nodes, stitched by what
// each inherits from those before it: one tree on any number of threads.
TEST(Generate, UniformShapeIsOneTreeOnAnyThreads) {
  const int kind = common::ShapeIndex("uniform");
  for (std::uint64_t n : {70001ULL, 300007ULL}) {
    const common::Shape one = common::MakeShape(kind, n, 4, 1);
    for (int threads : {3, 8}) {
      const common::Shape many = common::MakeShape(kind, n, 4, threads);
      EXPECT_EQ(many.turn, one.turn) << n << " on " << threads;
      EXPECT_TRUE(many.parent == one.parent) << n << " on " << threads;
    }
  }
}

TEST(Generate, RefusesWhatNoProgramReads) {
  EXPECT_EQ(common::Refusal(Want("random", 10, common::kTulm, 1)), "");
  EXPECT_NE(common::Refusal(Want("tree", 10, common::kTulm, 1)), "");
  EXPECT_NE(common::Refusal(Want("random", 0, common::kTulm, 1)), "");
  EXPECT_NE(common::Refusal(Want("random", common::kMostNodes + 1, common::kTulm, 1)), "");
  Wanted w = Want("random", 10, common::kTulm, 1);
  for (long long p : {0LL, 11LL}) {
    w.param = p;
    EXPECT_EQ(common::Refusal(w), "option --param needs a number from 1 to n = 10");
  }
  w.rules = common::kQuellar;
  for (long long k : {-5LL, 0LL, 2147483647LL}) {
    w.param = k;
    EXPECT_EQ(common::Refusal(w), "");
  }
  w.param = 2147483648LL;
  EXPECT_NE(common::Refusal(w), "");
}

}  // namespace
