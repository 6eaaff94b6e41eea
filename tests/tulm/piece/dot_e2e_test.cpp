// tulm --dot end to end, rendered by Graphviz: on small trees of every shape
// numbered at random, with stray pairs and without, with and without the
// table, the drawing as `dot -Tcanon` reads it checked against the tree, the
// piece and the answer; the drawings of big trees; the drawing as an output.
// Needs: the built tulm; Graphviz's dot (the drawings' tests are skipped
// without it).
// Time: some seconds, most of them Graphviz's. Memory: the runs'.
// Threads: the runs'.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

const char* const kNoDot = "no dot (Graphviz) to render the drawings";
bool HaveDot() { return Shell(".", "command -v dot >/dev/null 2>&1") == 0; }

// The tree an input describes, as tulm reads it: node 1 the root, a later
// pair for a child replacing its parent, every pair counted at its parent.
struct Model {
  int n = 0, P = 0, reached = 0;
  std::vector<int> parent, sons,
      size;  // size: of a node's subtree, 0 when node 1 does not reach it
  std::vector<std::vector<int>> kids;

  int Strays(int u) const { return sons[u] - static_cast<int>(kids[u].size()); }
};

Model ModelOf(const std::string& text) {
  std::istringstream s(text);
  Model m;
  s >> m.n >> m.P;
  m.parent.assign(m.n + 1000, 0);
  m.sons.assign(m.n + 1000, 0);
  for (int i = 1, x, y; i < m.n && s >> x >> y; ++i) {
    ++m.sons[x];
    m.parent[y] = x;
  }
  m.kids.assign(m.n + 1, {});
  for (int c = 2; c <= m.n; ++c) {
    if (m.parent[c] >= 1 && m.parent[c] <= m.n) m.kids[m.parent[c]].push_back(c);
  }
  std::vector<int> order{1};
  for (std::size_t at = 0; at < order.size(); ++at) {
    for (int c : m.kids[order[at]]) order.push_back(c);
  }
  m.reached = static_cast<int>(order.size());
  m.size.assign(m.n + 1, 0);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    m.size[*it] += 1;
    if (*it != 1) m.size[m.parent[*it]] += m.size[*it];
  }
  return m;
}

using Attrs = std::map<std::string, std::string>;

// A drawing as Graphviz writes it back (-Tcanon): nodes and edges with their
// attributes, defaults applied.
struct Drawn {
  std::map<std::string, Attrs> nodes;
  struct Edge {
    std::string from, to;
    Attrs attrs;
  };
  std::vector<Edge> edges;
  bool ok = false;  // the text parsed
};

// The words of a drawing's text: quoted strings (kept with their opening
// quote), "->", names and numbers, and each other character alone.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> toks;
  const auto Named = [&](std::size_t k) {
    return std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_' || text[k] == '.';
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '"') {
      std::string tok = "\"";
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') ++i;
        tok += text[i];
      }
      ++i;
      toks.push_back(tok);
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '>') {
      toks.push_back("->");
      i += 2;
    } else if (Named(i)) {
      std::size_t j = i;
      while (j < text.size() && Named(j)) ++j;
      toks.push_back(text.substr(i, j - i));
      i = j;
    } else {
      toks.push_back(std::string(1, c));
      ++i;
    }
  }
  return toks;
}

// A reading of a drawing's words: where it stands, and the defaults set so far.
struct GraphReader {
  const std::vector<std::string>& toks;
  std::size_t at = 0;
  Attrs node{}, edge{}, graph{};
};

// The word at k, its quote dropped.
std::string Unquoted(const GraphReader& r, std::size_t k) {
  const std::string& tok = r.toks[k];
  return tok[0] == '"' ? tok.substr(1) : tok;
}

// The attribute list "[key = value, ...]" at the reader, if any, into into.
void ReadAttrs(GraphReader& r, Attrs& into) {
  if (r.at >= r.toks.size() || r.toks[r.at] != "[") return;
  for (++r.at; r.at < r.toks.size() && r.toks[r.at] != "]";) {
    if (r.toks[r.at] == "," || r.toks[r.at] == ";") {
      ++r.at;
      continue;
    }
    const std::string key = Unquoted(r, r.at);
    into[key] =
        r.at + 2 < r.toks.size() && r.toks[r.at + 1] == "=" ? Unquoted(r, r.at + 2) : "true";
    r.at += 3;
  }
  ++r.at;
}

Drawn ParseDrawing(const std::string& text) {
  const std::vector<std::string> toks = Tokens(text);
  Drawn g;
  GraphReader r{toks};
  const auto Declare = [&](const std::string& id) {
    if (g.nodes.count(id) == 0) g.nodes[id] = r.node;
  };
  if (toks.size() < 3 || toks[0] != "digraph") return g;
  r.at = toks[1] == "{" ? 2 : 3;
  while (r.at < toks.size() && toks[r.at] != "}") {
    const std::string tok = Unquoted(r, r.at++);
    if (tok == ";") continue;
    if (tok == "graph" || tok == "node" || tok == "edge") {
      ReadAttrs(r, tok == "graph" ? r.graph : tok == "node" ? r.node : r.edge);
    } else if (r.at < toks.size() && toks[r.at] == "->") {
      Drawn::Edge e{tok, Unquoted(r, r.at + 1), r.edge};
      r.at += 2;
      Declare(e.from);
      Declare(e.to);
      ReadAttrs(r, e.attrs);
      g.edges.push_back(e);
    } else {
      Declare(tok);
      ReadAttrs(r, g.nodes[tok]);
    }
  }
  g.ok = r.at < toks.size();
  return g;
}

bool Numeric(const std::string& id) {
  return !id.empty() &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number that a label ending in " <unit>" or " <unit>s" gives, or
// fallback: "42 nodes" gives 42, and so does "3 parts\n42 nodes".
long long NumberBefore(const std::string& label, const std::string& unit, long long fallback) {
  for (const std::string& end : {" " + unit, " " + unit + "s"}) {
    if (label.size() <= end.size() ||
        label.compare(label.size() - end.size(), end.size(), end) != 0) {
      continue;
    }
    std::size_t from = label.size() - end.size();
    while (from > 0 && std::isdigit(static_cast<unsigned char>(label[from - 1]))) --from;
    if (from < label.size() - end.size()) return std::stoll(label.substr(from));
  }
  return fallback;
}

// m of a group's label "v +m", else 0.
long long More(const std::string& label) {
  const std::size_t plus = label.find(" +");
  if (plus == std::string::npos || plus == 0 || plus + 2 == label.size()) return 0;
  const std::string v = label.substr(0, plus), m = label.substr(plus + 2);
  return Numeric(v) && Numeric(m) ? std::stoll(m) : 0;
}

// What the nodes of a drawing show: the piece's nodes filled, the tree's
// nodes shown and those in boxes; whether every node is one node (exact)
// and whether none is a box (whole); the nodes drawn.
struct NodesSeen {
  long long held = 0, shown = 0, boxed = 0;
  bool exact = true, whole = true;
  std::set<int> drawn;
};

bool Filled(const Drawn& g, const std::string& id) {
  return g.nodes.at(id).count("style") && g.nodes.at(id).at("style") == "filled";
}

// The drawing's nodes against the tree m and the piece's nodes in.
void ExpectNodes(const Drawn& g, const Model& m, const std::set<int>& in, NodesSeen& seen) {
  for (const auto& [id, a] : g.nodes) {
    const std::string label = a.count("label") ? a.at("label") : "\\N";
    const std::string shape = a.count("shape") ? a.at("shape") : "";
    if (Numeric(id)) {
      const int u = std::stoi(id);
      ASSERT_TRUE(u <= m.n && m.size[u] > 0) << id << " is no node of the tree";
      const long long more = More(label);
      seen.exact = seen.exact && more == 0;
      seen.shown += 1 + more;
      seen.drawn.insert(u);
      if (Filled(g, id)) {
        EXPECT_EQ(in.count(u), 1u) << id << " is filled";
        seen.held += 1 + more;
      }
    } else if (id[0] == 'p' || id[0] == 'b') {
      EXPECT_EQ(shape, "box") << id;
      EXPECT_FALSE(Filled(g, id)) << id;
      seen.boxed += NumberBefore(label, "node", -1);
      seen.exact = seen.exact && id[0] == 'p';
      seen.whole = false;
    } else {
      EXPECT_EQ(id[0], 's') << id;
      EXPECT_EQ(shape, "point") << id;
      EXPECT_FALSE(Filled(g, id)) << id;
    }
  }
}

// The drawing's edges against the tree m, the piece's nodes in and the
// answer; each node's pairs drawn to points into points. Drawn exact, each
// edge is the tree's (or goes to a part's box), and tops gets the node the
// box of the rest of the tree leads to.
void ExpectEdges(const Drawn& g, const Model& m, const std::set<int>& in, long long answer,
                 bool exact, std::map<int, long long>& points, std::set<int>& tops) {
  long long dashed = 0;
  for (const Drawn::Edge& e : g.edges) {
    const bool cut = e.attrs.count("style") && e.attrs.at("style") == "dashed";
    const long long edges =
        NumberBefore(e.attrs.count("label") ? e.attrs.at("label") : "", "edge", 1);
    const bool one = Filled(g, e.from) != Filled(g, e.to);
    EXPECT_EQ(cut, !in.empty() && one) << e.from << " -> " << e.to;
    if (cut) dashed += edges;
    if (e.to[0] == 's') points[std::stoi(e.from)] += edges;
    if (!exact) continue;
    if (Numeric(e.from) && Numeric(e.to)) {
      EXPECT_EQ(m.parent[std::stoi(e.to)], std::stoi(e.from)) << e.from << " -> " << e.to;
    } else if (e.from == "p1") {
      tops.insert(std::stoi(e.to));
      EXPECT_EQ(NumberBefore(g.nodes.at("p1").at("label"), "node", -1),
                m.reached - m.size[std::stoi(e.to)]);
    } else if (e.to[0] == 'p') {
      const int c = std::stoi(e.to.substr(1));
      EXPECT_EQ(m.parent[c], std::stoi(e.from)) << e.to;
      EXPECT_EQ(in.count(c), 0u) << e.to;
      EXPECT_EQ(NumberBefore(g.nodes.at(e.to).at("label"), "node", -1), m.size[c]) << e.to;
    }
  }
  EXPECT_EQ(dashed, in.empty() ? 0 : answer);
}

// Checks the drawing g of the tree m against the piece (empty when there is
// none) and the answer. Filled nodes hold the piece (a node "v +k" stands
// for k more of it), the dashed edges are those with one end filled and
// their edge counts add up to the answer, and the nodes drawn with the parts
// in boxes hold the tree. Drawn without groups or bundles, every node and
// edge is the tree's; drawn whole, the tree is every node and edge there is.
void ExpectDrawing(const Drawn& g, const Model& m, const std::vector<int>& piece,
                   long long answer) {
  ASSERT_TRUE(g.ok);
  const std::set<int> in(piece.begin(), piece.end());
  NodesSeen seen;
  ExpectNodes(g, m, in, seen);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(seen.held, static_cast<long long>(piece.size()));
  EXPECT_EQ(seen.shown + seen.boxed, m.reached);
  std::map<int, long long> points;  // by node: the pairs drawn to points
  std::set<int> tops;
  ExpectEdges(g, m, in, answer, seen.exact, points, tops);
  if (seen.exact) {
    for (int u : seen.drawn) EXPECT_EQ(points[u], m.Strays(u)) << "pairs at " << u;
    EXPECT_LE(tops.size(), 1u);
  }
  if (seen.whole) {
    EXPECT_EQ(static_cast<int>(seen.drawn.size()), m.reached);
    long long tree = 0;
    for (const Drawn::Edge& e : g.edges) tree += Numeric(e.to) ? 1 : 0;
    EXPECT_EQ(tree, m.reached - 1);
  }
}

std::vector<int> Numbers(const std::string& line) {
  std::istringstream s(line);
  std::vector<int> v;
  for (int x; s >> x;) v.push_back(x);
  return v;
}

// Renders the drawing in file name of d: what -Tcanon makes of it, once -Tsvg
// has rendered it without a word on standard error.
Drawn Render(const TempDir& d, const std::string& name) {
  d.shell("dot -Tsvg '" + name + "' >/dev/null 2>svg.err; echo $? >svg.status; dot -Tcanon '" +
          name + "' >canon 2>/dev/null");
  EXPECT_EQ(d.read("svg.status"), "0\n");
  EXPECT_EQ(d.read("svg.err"), "");
  return ParseDrawing(d.read("canon"));
}

// Input text plus `extra` pairs that are no tree edge: to a child past n, to
// node 1, or to a child that its own pair names again later (node 1 then
// gets a parent that no pair reaches). The node count grows with them, by
// nodes that no pair reaches.
std::string WithStrays(const std::string& text, int extra, std::mt19937& rng) {
  std::istringstream s(text);
  int n, P;
  s >> n >> P;
  std::vector<std::pair<int, int>> pairs;
  for (int x, y; s >> x >> y;) pairs.emplace_back(x, y);
  const std::vector<std::pair<int, int>> tree = pairs;
  const int total = n + extra;
  std::vector<std::pair<int, int>> later;
  for (int k = 0; k < extra; ++k) {
    const int x = 1 + static_cast<int>(rng() % n);
    const int kind = static_cast<int>(rng() % 4);
    std::pair<int, int> stray{x, total + 1 + static_cast<int>(rng() % 999)};
    if (kind == 0 && k + 1 < extra) {  // node 1, given a parent no pair reaches later
      stray.second = 1;
      later.emplace_back(n + 1 + static_cast<int>(rng() % extra), 1);
      ++k;
    } else if (kind == 1 && !tree.empty() && k + 1 < extra) {
      const auto again = tree[rng() % tree.size()];
      stray.second = again.second;
      later.push_back(again);
      ++k;
    }
    pairs.insert(pairs.begin() + static_cast<long>(rng() % (pairs.size() + 1)), stray);
  }
  pairs.insert(pairs.end(), later.begin(), later.end());
  std::string out = std::to_string(total) + " " + std::to_string(P) + "\n";
  for (auto [x, y] : pairs) out += std::to_string(x) + " " + std::to_string(y) + "\n";
  return out;
}

// Draws input with the table (into a file) and without (to standard output):
// the same drawing, checked against the piece and the answer.
void ExpectBothRuns(const std::string& input) {
  TempDir d;
  d.write("tulm.in", input);
  Outcome r = d.run(TREES_TULM_BIN, "", "--dot=t.dot --piece=t.piece tulm.in t.out");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = d.read("t.out");
  const std::string last = table.substr(table.rfind('\n', table.size() - 2) + 1);
  r = d.run(TREES_TULM_BIN, "", "--no-table --dot=- --piece=l.piece tulm.in l.out");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, d.read("t.dot"));
  EXPECT_EQ(d.read("l.piece"), d.read("t.piece"));
  EXPECT_EQ(d.read("l.out"), last);
  ExpectDrawing(Render(d, "t.dot"), ModelOf(input), Numbers(d.read("t.piece")), std::stoll(last));
}

TEST(TulmDot, SmallTreesOfEveryShape) {
  if (!HaveDot()) GTEST_SKIP() << kNoDot;
  std::mt19937 rng(22);
  for (const char* shape : kShapes) {
    for (int nodes : {1, 2, 9, 60, 1000, 1001}) {
      for (int strays : {0, nodes / 3 + 2}) {
        std::string in = ShapeInput(shape, nodes, 1 + rng() % nodes, true, rng);
        if (strays > 0) in = WithStrays(in, strays, rng);
        SCOPED_TRACE(std::string(shape) + ", " + std::to_string(nodes) + " nodes, " +
                     std::to_string(strays) + " strays");
        ExpectBothRuns(in);
      }
    }
  }
}

// No piece: the tree drawn plain, whole or around node 1.
TEST(TulmDot, NoPieceDrawsThePlainTree) {
  if (!HaveDot()) GTEST_SKIP() << kNoDot;
  std::mt19937 rng(23);
  for (int nodes : {3, 1500}) {
    std::string in = WithStrays(ShapeInput("random", nodes, nodes, true, rng), 30, rng);
    in.replace(in.find(' '), in.find('\n') - in.find(' '), " " + std::to_string(nodes + 20));
    SCOPED_TRACE(nodes);
    ExpectBothRuns(in);
  }
}

// Big trees, without the table: every drawing under 200 KB, rendered
// without a warning, the same on one thread; past 1500 nodes drawn, in
// groups and bundles.
TEST(TulmDot, BigTreesStaySmall) {
  if (!HaveDot()) GTEST_SKIP() << kNoDot;
  std::mt19937 rng(24);
  const std::string caterpillar = ShapeInput("caterpillar", 100000, 1, true, rng);
  std::vector<std::pair<std::string, std::string>> cases;
  for (int P : {3, 2000, 30000}) {
    std::string in = caterpillar;
    in.replace(in.find(' '), in.find('\n') - in.find(' '), " " + std::to_string(P));
    cases.emplace_back("caterpillar, P = " + std::to_string(P), in);
  }
  cases.emplace_back("star", ShapeInput("star", 1000000, 2));
  cases.emplace_back("path", ShapeInput("path", 1000000, 500000));
  cases.emplace_back("strays", WithStrays(ShapeInput("random", 500, 5, true, rng), 100000, rng));
  std::string path = "100003 3\n1 2\n2 3\n";  // node 2 named the parent of 100 000 more
  for (int k = 0; k < 100000; ++k) path += "2 100010\n";
  cases.emplace_back("strays in the piece", path);
  for (const auto& [name, in] : cases) {
    SCOPED_TRACE(name);
    TempDir d;
    d.write("tulm.in", in);
    Outcome r = d.run(TREES_TULM_BIN, "", "--no-table --piece=p --dot=g.dot tulm.in -");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_LT(Size(d.file("g.dot")), 200000);  // else rendering could take minutes
    EXPECT_EQ(d.run(TREES_TULM_BIN, "", "-T 1 --no-table --dot=- tulm.in line").out, d.read("g.dot"));
    ExpectDrawing(Render(d, "g.dot"), ModelOf(in), Numbers(d.read("p")), std::stoll(r.out));
  }
}

// The drawing follows the output's rules: never the input or another
// output, empty after a refusal or a signal, a usage error without FILE.
TEST(TulmDot, AnOutputLikeTheOthers) {
  TempDir d;
  d.write("tulm.in", "3 2 1 2 2 3");
  const std::pair<const char*, const char*> refusals[] = {
      {"--dot=- tulm.in -",
       "tulm: -: standard output is named twice: as OUTPUT and as --dot's FILE"},
      {"--dot=tulm.in tulm.in t.out", "tulm: tulm.in: is the same file as the input"},
      {"--dot=t.out tulm.in t.out", "tulm: t.out: is the same file as the output"},
      {"--piece=g --dot=g tulm.in t.out", "tulm: g: is the same file as the piece file"},
      {"--piece=- --dot=- tulm.in t.out",
       "tulm: -: standard output is named twice: as --piece's FILE and as --dot's FILE"},
  };
  for (auto [args, err] : refusals) {
    Outcome r = d.run(TREES_TULM_BIN, "", args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.err, std::string(err) + "\n");
  }
  EXPECT_EQ(Names(d), (std::set<std::string>{"tulm.in"}));
  d.write("bad.in", "3 2 1 2");
  d.write("g.dot", "old\n");
  Outcome r = d.run(TREES_TULM_BIN, "", "--dot=g.dot bad.in t.out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(d.read("g.dot"), "");
  r = d.run(TREES_TULM_BIN, "", "--dot");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("tulm: option --dot needs a FILE; usage: ", 0), 0u) << r.err;

  // SIGTERM while the table is written: three outputs, all left empty.
  TempDir big;
  big.write("tulm.in", ShapeInput("path", 18000, 2));  // 972 MB of table
  big.write("g.dot", "old\n");
  Launch l;
  l.folder = big.path();
  l.argv = {TREES_TULM_BIN, "--piece=p", "--dot=g.dot"};
  l.err = "/dev/null";
  const pid_t pid = Start(l);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Wrote(pid) > 20 << 20) {
      kill(pid, SIGTERM);
      status = Wait(pid);
      break;
    }
    usleep(200);
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(Names(big), (std::set<std::string>{"tulm.in", "0-tulm.out", "p", "g.dot"}));
  for (const char* f : {"0-tulm.out", "p", "g.dot"}) EXPECT_EQ(Size(big.file(f)), 0) << f;
}

// The README's drawing in docs/ is what tulm draws for its example.
TEST(TulmDot, TheExampleInDocs) {
  TempDir d;
  Outcome r =
      d.run(TREES_TULM_BIN, "",
            std::string("--no-table --dot=- '") + TREES_SOURCE + "/examples/tulm/tulm.in' line");
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream f(std::string(TREES_SOURCE) + "/docs/tulm-example.dot");
  std::ostringstream kept;
  kept << f.rdbuf();
  EXPECT_EQ(r.out, kept.str());
}

}  // namespace
