// --quirks: every input is read as the format documents it (later pairs
// win, every pair counted at tulm's parent, quellar's root the highest
// node without a parent), the programs answer it as the plain references
// do, and each kind of quirk turns up; and the command line: --generate's
// bytes those of the list, piped into the program, into a file, refused
// requests touching no file.
// Needs: the built programs, a writable /tmp. Time: seconds. Memory: the
// lists and the runs'.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/generate/generate.h"
#include "common/threads.h"
#include "quellar/read.h"
#include "quellar/tables.h"
#include "testkit/quellar_reference.h"
#include "testkit/run_in_dir.h"
#include "testkit/text_file.h"
#include "tests/common/generate/want.h"
#include "testkit/tulm_load.h"
#include "testkit/tulm_reference.h"

namespace {

using common::ParentList;
using common::Program;

// The table text tulm writes for a reference table.
std::string TableText(const tulm::CutTable& tab) {
  std::string s;
  for (int v = 1; v <= tulm::n; ++v) {
    for (int j = 1; j <= tulm::n; ++j) {
      const std::string f = tab[v][j] == tulm::kNoPiece ? "IN" : std::to_string(tab[v][j]);
      s += std::string(f.size() < 3 ? 3 - f.size() : 0, ' ') + f;
    }
    s += "\n";
  }
  return s + std::to_string(tulm::LeastOf(tab)) + "\n";
}

// What the quirks of a list did, counted from the documented meaning.
struct QuirksSeen {
  int changed = 0, outsideParent = 0, outsideChild = 0, twice = 0, cycle = 0, unreached = 0,
      rootParent = 0;
};

// Parents as the format gives them: a later pair for a child wins.
std::vector<int> ParentTable(const ParentList& l, int top) {
  std::vector<int> parent(static_cast<std::size_t>(top) + 1, 0);
  for (const common::Pair& p : l.pairs) parent[p.child] = p.parent;
  return parent;
}

void CountQuirks(const ParentList& l, Program rules, int root, const std::vector<int>& parent, QuirksSeen& seen) {
  const int n = l.count;
  std::vector<int> named(static_cast<std::size_t>(n) + 1, 0);
  for (const common::Pair& p : l.pairs) {
    seen.outsideParent += p.parent < 1 || p.parent > n;
    seen.outsideChild += p.child < 1 || p.child > n;
    if (p.child >= 1 && p.child <= n) seen.twice += ++named[p.child] == 2;
    seen.rootParent += rules == common::kTulm && p.child == 1;
  }
  for (int v = 1; v <= n; ++v) {  // on a cycle: climbing from v comes back to v
    int u = parent[v];
    for (int steps = 0; u >= 1 && u <= n && u != v && steps < n; ++steps) u = parent[u];
    if (u == v) {
      ++seen.cycle;
      break;
    }
  }
  std::vector<int> reached{root};
  for (std::size_t at = 0; at < reached.size(); ++at) {
    for (int v = 1; v <= n; ++v) {
      if (v != root && parent[v] == reached[at]) reached.push_back(v);
    }
  }
  seen.unreached += static_cast<int>(reached.size()) < n;
}

// Small trees of every shape with quirks, both numberings: the reader takes
// each with the documented meaning, and the built program answers as the
// reference does.
TEST(Quirks, ReadAndAnsweredAsDocumented) {
  for (Program rules : {common::kTulm, common::kQuellar}) {
    QuirksSeen seen;
    const int cases = 144;
    for (int c = 0; c < cases; ++c) {
      const char* shape = common::kShapeNames[c % common::kShapeCount];
      const common::Wanted w = Want(shape, 1 + c % 12, rules, 1000 + c, c % 5 == 0, true);
      const ParentList l = common::MakeList(w);
      const std::string text = common::ListText(l);
      SCOPED_TRACE(text);
      seen.changed += text != common::ListText(common::MakeList(Want(shape, 1 + c % 12, rules,
                                                                      1000 + c, c % 5 == 0, false)));
      const int n = l.count;
      std::string want;
      if (rules == common::kTulm) {
        tulm::Tree tree;
        ASSERT_TRUE(tulm::Load(text, tree));
        const std::vector<int> parent = ParentTable(l, n + common::kTulmSlack - 1);
        std::vector<int> sons(static_cast<std::size_t>(n) + 1000, 0);
        for (const common::Pair& p : l.pairs) ++sons[p.parent];
        for (int v = 1; v <= n + 999; ++v) {
          ASSERT_EQ(tulm::t[v], parent[v]) << "node " << v;
          ASSERT_EQ(tulm::sons[v], sons[v]) << "node " << v;
        }
        CountQuirks(l, rules, 1, parent, seen);
        want = TableText(tulm::PlainCuts());
      } else {
        quellar::Clear();
        const int fd = TextFile(text);
        common::Team one{1};
        ASSERT_EQ(quellar::Read(fd, one), "");
        close(fd);
        const std::vector<int> parent = ParentTable(l, std::max(n, common::kQuellarLow));
        for (int v = 1; v <= std::max(n, 104); ++v) ASSERT_EQ(quellar::T[v], parent[v]) << "node " << v;
        const quellar::Literal ref = quellar::LiteralPasses(n, l.param, parent);
        const int root = quellar::LiteralRoot(ref);
        ASSERT_NE(root, 0);
        CountQuirks(l, rules, root, parent, seen);
        want = std::to_string(quellar::LiteralSum(ref, root)) + "\n";
      }
      TempDir d;
      d.write("tree.in", text);
      const Outcome r = d.run(rules == common::kTulm ? TREES_TULM_BIN : TREES_QUELLAR_BIN, "", "tree.in -");
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(r.out, want);
    }
    SCOPED_TRACE(rules == common::kTulm ? "tulm" : "quellar");
    EXPECT_GT(seen.changed, cases * 2 / 3);
    for (int kind : {seen.outsideParent, seen.outsideChild, seen.twice, seen.cycle, seen.unreached}) {
      EXPECT_GT(kind, cases / 20);
    }
    if (rules == common::kTulm) {
      EXPECT_GT(seen.rootParent, cases / 20);
    }
  }
}

// --generate writes the list's bytes, into a pipe and a named file alike,
// and the program answers what it wrote.
TEST(GenerateCommand, WritesTheListAndTheProgramAnswersIt) {
  struct Row {
    const char* bin;
    Program rules;
    const char* args;
    common::Wanted want;
  };
  const Row rows[] = {
      {TREES_TULM_BIN, common::kTulm, "--generate=random", Want("random", 10, common::kTulm, 1)},
      {TREES_TULM_BIN, common::kTulm, "--generate=comet --nodes=40 --param=7 --seed=99 --quirks -T 3",
       [] {
         common::Wanted w = Want("comet", 40, common::kTulm, 99, false, true);
         w.param = 7;
         return w;
       }()},
      {TREES_QUELLAR_BIN, common::kQuellar, "--generate=uniform --nodes=30 --param=-4 --seed=5 --ordered",
       [] {
         common::Wanted w = Want("uniform", 30, common::kQuellar, 5, true);
         w.param = -4;
         return w;
       }()},
      {TREES_QUELLAR_BIN, common::kQuellar, "--generate brush --nodes 300000 --quirks",
       Want("brush", 300000, common::kQuellar, 1, false, true)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    const std::string want = common::ListText(common::MakeList(r.want));
    TempDir d;
    const Outcome piped = d.run(r.bin, "", r.args);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == want);
    const Outcome named = d.run(r.bin, "", std::string(r.args) + " tree.in");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "");
    EXPECT_TRUE(d.read("tree.in") == want);
    if (r.want.nodes <= 1000) {
      const Outcome answered = d.run(r.bin, "", std::string(r.args) + " | '" + r.bin + "' - -");
      EXPECT_EQ(answered.status, 0) << answered.err;
      const Outcome direct = d.run(r.bin, "", "tree.in -");
      EXPECT_EQ(answered.out, direct.out);
      EXPECT_NE(answered.out, "");
    }
  }
}

// Requests no program reads are usage errors that touch no file.
TEST(GenerateCommand, RefusedRequestsTouchNoFile) {
  const std::pair<const char*, const char*> lines[] = {
      {"--generate=tree out.in", "unknown shape tree ("},
      {"--generate=path --nodes=0 out.in", "option --nodes needs a number from 1 to 2000000000"},
      {"--generate=path --nodes=2000000001 out.in", "option --nodes needs a number from 1 to"},
      {"--generate=path --nodes=12 --param=13 out.in", "option --param needs a number from 1 to n = 12"},
      {"--generate=path --param=x out.in", "option --param needs a number from 1 to n = 10"},
      {"--generate=path --seed=-1 out.in", "option --seed needs a number from 0 to"},
      {"--generate=path out.in more.in", "--generate writes one OUTPUT"},
      {"--generate=path --no-table out.in", "--generate writes an input, and takes no"},
      {"--nodes=5 out.in", "--nodes goes with --generate or --stress"},
      {"--generate", "option --generate needs a SHAPE"},
  };
  for (auto [args, why] : lines) {
    SCOPED_TRACE(args);
    TempDir d;
    const Outcome r = d.run(TREES_TULM_BIN, "", args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(std::string("tulm: ") + why, 0), 0u) << r.err;
    EXPECT_EQ(Names(d), (std::set<std::string>{}));
  }
  TempDir d;
  const Outcome r = d.run(TREES_QUELLAR_BIN, "", "--generate=star --param=2147483648");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("quellar: option --param needs a number from -2147483648 to 2147483647", 0), 0u)
      << r.err;
}

}  // namespace
