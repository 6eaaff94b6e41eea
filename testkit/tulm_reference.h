// Plain and brute-force cut tables, for checking tulm's passes (the tests,
// the fuzz harness and the plain benchmark build), and the cut of a set.
// Needs: the reader's tables n, P, t and sons (Read).
// Time: PlainCuts O(n^3), Brute O(2^n n) for n <= 20. Memory: O(n^2).
#pragma once

#include <cstdint>
#include <vector>

#include "tulm/tree/tables.h"

namespace tulm {

using CutTable = std::vector<std::vector<int>>;  // [v][s], v and s from 1
constexpr int kNoPiece = -1;                  // in a CutTable: no connected set of that size

// Plain merge: full rows of n + 1 entries, children found by scanning every
// node, each merge into a working copy of the row, in increasing node order.
// big stands for "no piece" while merging, above every cut.
struct PlainMerge {
  CutTable cuts;          // [v][s]
  std::vector<int> size;  // the nodes merged into v's row so far
  int big = 1 << 30;
};

// v's row: its own, then each child's merged in.
inline void PlainRow(PlainMerge& pm, int v) {
  CutTable& cuts = pm.cuts;
  ++pm.size[v];
  cuts[v][1] = sons[v] + (v != 1 ? 1 : 0);
  for (int i = 2; i <= n; ++i) {
    if (t[i] != v) continue;
    PlainRow(pm, i);
    std::vector<int> w = cuts[v];
    for (int j = 1; j <= pm.size[v]; ++j) {
      for (int k = 1; k <= pm.size[i]; ++k) {
        if (cuts[v][j] + cuts[i][k] - 2 < w[j + k]) w[j + k] = cuts[v][j] + cuts[i][k] - 2;
      }
    }
    cuts[v] = w;
    pm.size[v] += pm.size[i];
  }
}

// The table; past a node's subtree size, kNoPiece.
inline CutTable PlainCuts() {
  PlainMerge pm;
  pm.cuts.assign(n + 1, std::vector<int>(n + 1, pm.big));
  pm.size.assign(n + 1, 0);
  PlainRow(pm, 1);
  for (auto& row : pm.cuts) {
    for (int& x : row) {
      if (x == pm.big) x = kNoPiece;
    }
  }
  return pm.cuts;
}

// Brute force: every set of nodes reached from node 1 in which all nodes but
// one (the topmost) have their parent inside is a connected piece; its cut is
// the edges at its nodes less the two ends of each edge inside it. n <= 20.
inline CutTable Brute() {
  std::vector<int> reached{1};
  for (std::size_t at = 0; at < reached.size(); ++at) {
    for (int i = 2; i <= n; ++i) {
      if (t[i] == reached[at]) reached.push_back(i);
    }
  }
  const int r = static_cast<int>(reached.size());
  std::vector<int> in(n + kSlack, 0);
  CutTable tab(n + 1, std::vector<int>(n + 1, kNoPiece));
  for (int mask = 1; mask < (1 << r); ++mask) {
    for (int b = 0; b < r; ++b) in[reached[b]] = mask >> b & 1;
    int top = 0, tops = 0, size = 0, ends = 0;
    for (int b = 0; b < r; ++b) {
      int u = reached[b];
      if (!in[u]) continue;
      ++size;
      ends += sons[u] + (u != 1 ? 1 : 0);
      if (u == 1 || !in[t[u]]) {
        top = u;
        ++tops;
      }
    }
    if (tops != 1) continue;
    const int cut = ends - 2 * (size - 1);
    if (tab[top][size] == kNoPiece || cut < tab[top][size]) tab[top][size] = cut;
  }
  return tab;
}

// The last line: the least entry of column P (99999 included), kNone when
// the column has none.
inline int LeastOf(const CutTable& tab) {
  int b = kNone;
  bool any = false;
  for (int v = 1; v <= n; ++v) {
    if (tab[v][P] != kNoPiece && (!any || tab[v][P] < b)) {
      b = tab[v][P];
      any = true;
    }
  }
  return b;
}

// The cut of a set of nodes, counted from the tree; -1 when it is not one
// connected piece of nodes that node 1 reaches (size[u] > 0).
inline int CutOf(const std::vector<int>& piece, const std::vector<int>& size) {
  std::vector<char> in(n + kSlack, 0);
  for (int u : piece) {
    if (u < 1 || u > n || size[u] == 0 || in[u]) return -1;
    in[u] = 1;
  }
  int tops = 0, ends = 0;
  for (int u : piece) {
    ends += sons[u] + (u != 1 ? 1 : 0);
    if (u == 1 || !in[t[u]]) ++tops;
  }
  if (tops != 1) return -1;
  return ends - 2 * (static_cast<int>(piece.size()) - 1);
}

}  // namespace tulm
