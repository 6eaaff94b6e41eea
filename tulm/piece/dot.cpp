// Dot: the nodes shown (the whole tree, or the piece) are met by one walk of
// the top's subtree that passes over each part outside them at once, once to
// count the items and once to draw them (twice more to bundle: the groups,
// then the lines); the lines are sorted by node number before they are
// written.
// Needs: the tree in depth-first order, the piece and the answer.
// Time: O(shown + parts) a walk besides the scan for the top, and the sort
// of the lines. Memory: n / 8 bytes and about 16 bytes a piece node.
#include "tulm/piece/dot.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tulm {

namespace {

// Sort keys of an edge's far end after the tree nodes and parts: a bundle of
// parts, then points.
constexpr long long kBundleKey = 1LL << 40;
constexpr long long kPointKey = 1LL << 41;

enum DotSection { kNodes, kParts, kPoints, kEdges };

struct DotLine {
  DotSection section;
  long long first, second;  // the order within the section: node numbers
  std::string text;
};

bool LineBefore(const DotLine& x, const DotLine& y) {
  return std::tie(x.section, x.first, x.second) < std::tie(y.section, y.first, y.second);
}

std::string Num(long long v) { return std::to_string(v); }
std::string NodesText(long long count) { return Num(count) + (count == 1 ? " node" : " nodes"); }

// The children of position p.
int Kids(const Preorder& tr, int p) {
  int k = 0;
  for (int c = p + 1; c < p + tr.size[p]; c += tr.size[c]) ++k;
  return k;
}

// The pairs that name the node at p as parent and are no edge of the tree.
int Strays(const Preorder& tr, int p) {
  return tr.single[p] - (tr.node[p] != 1 ? 1 : 0) - Kids(tr, p);
}

// Walks the subtree at top in order: shown(p, up, upIndex, index) at each
// position shown (top always is), up being its parent's position (-1 for
// top), index its rank among those shown; passed(p, up, upIndex) at each
// position not shown under one shown, whose subtree is then passed over.
template <class In, class Shown, class Passed>
void Over(const Preorder& tr, int top, In in, Shown shown, Passed passed) {
  std::vector<std::pair<int, int>> open;  // the shown ancestors: position, index
  int index = 0;
  for (int p = top, end = top + tr.size[top]; p < end;) {
    while (!open.empty() && open.back().first + tr.size[open.back().first] <= p) open.pop_back();
    const int up = open.empty() ? -1 : open.back().first;
    const int upIndex = open.empty() ? -1 : open.back().second;
    if (p == top || in(p)) {
      shown(p, up, upIndex, index);
      open.emplace_back(p, index++);
      ++p;
    } else {
      passed(p, up, upIndex);
      p += tr.size[p];
    }
  }
}

struct Drawing {
  const Preorder& tr;
  int reached;
  bool real;               // there is a piece: its nodes filled, its cut dashed
  std::vector<bool> mark;  // by node number: in the piece
  int top = 0;             // the position of the piece's top, or of node 1
  bool whole = false;      // every node drawn
  std::vector<DotLine> lines;
};

bool Filled(const Drawing& d, int p) {
  return d.real && d.mark[static_cast<std::size_t>(d.tr.node[p])];
}
bool IsDrawn(const Drawing& d, int p) { return d.whole || Filled(d, p); }

void AddNode(Drawing& d, long long u, const std::string& attrs) {
  d.lines.push_back(
      {kNodes, u, 0, "  " + Num(u) + (attrs.empty() ? "" : " [" + attrs + "]") + ";\n"});
}
void AddPart(Drawing& d, const std::string& id, long long key, const std::string& label) {
  d.lines.push_back({kParts, key, 0, "  " + id + " [shape=box label=\"" + label + "\"];\n"});
}
void AddPoint(Drawing& d, const std::string& id, long long u, long long k) {
  d.lines.push_back({kPoints, u, k, "  " + id + " [shape=point];\n"});
}
// An edge from the node numbered from (0 for the part above the piece)
// down to id, ordered by key among from's; dashed when the cut counts it,
// labelled with the edges it stands for when more than one.
void AddEdge(Drawing& d, long long from, const std::string& id, long long key, bool dashed,
             long long edges = 1) {
  std::string attrs = dashed ? "style=dashed" : "";
  if (edges > 1) {
    attrs += (attrs.empty() ? "" : " ") + std::string("label=\"") + Num(edges) + " edges\"";
  }
  const std::string tail = from == 0 ? "p1" : Num(from);
  d.lines.push_back(
      {kEdges, from, key,
       "  " + tail + " -> " + id + (attrs.empty() ? "" : " [" + attrs + "]") + ";\n"});
}
// The part of the tree above the piece's top, when that is not node 1.
void AddAbove(Drawing& d) {
  const int u = d.tr.node[d.top];
  if (d.whole || u == 1) return;
  AddPart(d, "p1", 1, NodesText(d.reached - d.tr.size[d.top]));
  AddEdge(d, 0, Num(u), u, d.real);
}

// The items the drawing would have without bundling.
long long ItemCount(const Drawing& d) {
  long long count = d.whole || d.tr.node[d.top] == 1 ? 0 : 1;
  Over(
      d.tr, d.top, [&](int p) { return IsDrawn(d, p); },
      [&](int p, int, int, int) { count += 1 + Strays(d.tr, p); }, [&](int, int, int) { ++count; });
  return count;
}

// Every node shown, its stray pairs as points, each part outside a box.
void DrawExact(Drawing& d) {
  Over(
      d.tr, d.top, [&](int p) { return IsDrawn(d, p); },
      [&](int p, int up, int, int) {
        const int u = d.tr.node[p];
        AddNode(d, u, Filled(d, p) ? "style=filled" : "");
        if (up >= 0) AddEdge(d, d.tr.node[up], Num(u), u, Filled(d, up) != Filled(d, p));
        for (int k = 1, strays = Strays(d.tr, p); k <= strays; ++k) {
          const std::string id = "s" + Num(u) + "_" + Num(k);
          AddPoint(d, id, u, k);
          AddEdge(d, u, id, kPointKey + k, Filled(d, p));
        }
      },
      [&](int p, int up, int) {
        const int c = d.tr.node[p];
        AddPart(d, "p" + Num(c), c, NodesText(d.tr.size[p]));
        AddEdge(d, d.tr.node[up], "p" + Num(c), c, d.real);
      });
  AddAbove(d);
}

// A group of shown nodes, drawn as one.
struct Group {
  int node = 0, members = 0, kids = 0, kid = 0, strays = 0;
  long long under = 0;  // nodes in the parts below it
};

// The group of each shown node by index: walking up, a node closes its group
// once it and the nodes below it not yet in one are at least `least` (the
// top always does), so that every group but the top's has that many. groups
// gets each group's members.
std::vector<int> GroupOf(const Drawing& d, std::vector<Group>& groups) {
  std::vector<int> up;  // by index: the parent's index
  Over(
      d.tr, d.top, [&](int p) { return IsDrawn(d, p); },
      [&](int, int, int upIndex, int) { up.push_back(upIndex); }, [](int, int, int) {});
  const int shown = static_cast<int>(up.size());
  const int least = std::max(1, (shown + kGroups - 1) / kGroups);
  std::vector<int> left(static_cast<std::size_t>(shown), 1);  // then: the group of each
  for (int i = shown - 1; i >= 1; --i) {
    if (left[i] < least) {
      left[up[i]] += left[i];
      left[i] = 0;
    }
  }
  for (int i = 0; i < shown; ++i) {
    if (left[i] > 0) {
      groups.push_back(Group());
      groups.back().members = left[i];
      left[i] = static_cast<int>(groups.size()) - 1;
    } else {
      left[i] = left[up[i]];
    }
  }
  return left;
}

// The shown nodes in groups, each group's parts and points bundled.
void DrawBundled(Drawing& d) {
  std::vector<Group> groups;
  const std::vector<int> groupOf = GroupOf(d, groups);
  Over(
      d.tr, d.top, [&](int p) { return IsDrawn(d, p); },
      [&](int p, int upPos, int upIndex, int index) {
        Group& g = groups[static_cast<std::size_t>(groupOf[index])];
        if (g.node == 0) {
          g.node = d.tr.node[p];
          if (upPos >= 0) {
            const int from = groups[static_cast<std::size_t>(groupOf[upIndex])].node;
            AddEdge(d, from, Num(g.node), g.node, false);
          }
        }
        g.strays += Strays(d.tr, p);
      },
      [&](int p, int, int upIndex) {
        Group& g = groups[static_cast<std::size_t>(groupOf[upIndex])];
        ++g.kids;
        g.kid = d.tr.node[p];
        g.under += d.tr.size[p];
      });
  for (const Group& g : groups) {
    const std::string fill = d.real ? "style=filled" : "";
    if (g.members == 1) {
      AddNode(d, g.node, fill);
    } else {
      AddNode(
          d, g.node,
          "label=\"" + Num(g.node) + " +" + Num(g.members - 1) + "\"" + (d.real ? " " + fill : ""));
    }
    if (g.kids == 1) {
      AddPart(d, "p" + Num(g.kid), g.kid, NodesText(g.under));
      AddEdge(d, g.node, "p" + Num(g.kid), g.kid, d.real);
    } else if (g.kids > 1) {
      const std::string id = "b" + Num(g.node);
      AddPart(d, id, kBundleKey + g.node, Num(g.kids) + " parts\\n" + NodesText(g.under));
      AddEdge(d, g.node, id, kBundleKey, d.real, g.kids);
    }
    if (g.strays > 0) {
      const std::string id = "s" + Num(g.node) + "_1";
      AddPoint(d, id, g.node, 1);
      AddEdge(d, g.node, id, kPointKey + 1, d.real, g.strays);
    }
  }
  AddAbove(d);
}

}  // namespace

double DotBytes() { return n / 8.0 + 16.0 * P + (1 << 20); }

std::string Dot(const Preorder& tree, int reached, const std::vector<int>& piece,
                const Answer& answer, int witness) {
  Drawing d{tree, reached, answer.top != 0 && !piece.empty(), {}, 0, false, {}};
  if (d.real) {
    d.mark.assign(static_cast<std::size_t>(n) + 1, false);
    for (int u : piece) d.mark[static_cast<std::size_t>(u)] = true;
  }
  std::string caption = d.real ? "least cut for P = " + Num(P) + ": " + Num(answer.cut)
                               : "no piece of " + NodesText(P);
  if (witness > 0) {
    caption = "least cut of " + NodesText(witness) + " topped by node " + Num(answer.top) + ": " +
              Num(answer.cut);
  }
  // Whole from node 1, else from the piece's top.
  d.whole = reached <= kWhole && tree.node[0] == 1;
  if (d.whole && ItemCount(d) > kDrawn) d.whole = false;
  if (!d.whole) {
    const int want = d.real ? answer.top : 1;
    while (d.top < tree.count && tree.node[d.top] != want) ++d.top;
  }
  if (!d.whole && ItemCount(d) > kDrawn) {
    DrawBundled(d);
    caption +=
        "\\nbundled: a node \\\"v +m\\\" stands for node v and m more, "
        "an edge \\\"k edges\\\" for k edges";
  } else {
    DrawExact(d);
  }
  std::sort(d.lines.begin(), d.lines.end(), LineBefore);
  std::string text = "digraph tulm {\n  graph [label=\"" + caption + "\"];\n" +
                     "  node [fillcolor=\"#9ecae1\"];\n  edge [dir=none];\n";
  for (const DotLine& l : d.lines) text += l.text;
  return text + "}\n";
}

}  // namespace tulm
