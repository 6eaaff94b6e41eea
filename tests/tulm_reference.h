// Plain and brute-force cut tables, and the fast pass's table spelt out, for
// checking tulm's merge (the tests and the fuzz harness).
#pragma once

#include <cstdint>
#include <vector>

#include "passes.h"

using Table = std::vector<std::vector<int>>;  // [v][s], v and s from 1

// The fast pass's table, spelt out with the marker in every empty place.
template <class Cell>
Table Fast() {
  std::int64_t cells = Plan();
  a<Cell>.reset(new Cell[cells]);
  DF<Cell>(1);
  Table tab(n + 1, std::vector<int>(n + 1, MARK));
  for (int v = 1; v <= n; ++v) {
    for (int s = 1; s <= nr[v]; ++s) tab[v][s] = a<Cell>[off[v] + s - 1];
  }
  return tab;
}

// The streamed rows, gathered into a table the same way.
template <class Cell>
Table Streamed() {
  Plan();
  Table tab(n + 1, std::vector<int>(n + 1, MARK));
  Stream<Cell>([&](int v, const Cell* row) {
    for (int s = 1; s <= nr[v]; ++s) tab[v][s] = row[s - 1];
  });
  return tab;
}

// Plain merge: full rows of n + 1 entries, children found by scanning every
// node, each merge into a working copy of the row.
struct Plain {
  Table a;
  std::vector<int> nr;

  void DF(int v) {
    ++nr[v];
    a[v][1] = sons[v] + (v != 1 ? 1 : 0);
    for (int i = 1; i <= n; ++i) {
      if (t[i] != v) continue;
      DF(i);
      std::vector<int> w = a[v];
      for (int j = 1; j <= nr[v]; ++j) {
        for (int k = 1; k <= nr[i]; ++k) {
          if (a[v][j] + a[i][k] - 2 < w[j + k]) w[j + k] = a[v][j] + a[i][k] - 2;
        }
      }
      a[v] = w;
      nr[v] += nr[i];
    }
  }

  Table Run() {
    a.assign(n + 1, std::vector<int>(n + 1, MARK));
    nr.assign(n + 1, 0);
    DF(1);
    return a;
  }
};

// Brute force: every set of nodes reached from node 1 in which all nodes but
// one (the topmost) have their parent inside is a connected piece; its cut is
// the edges at its nodes less the two ends of each edge inside it.
inline Table Brute() {
  std::vector<int> reached{1};
  for (std::size_t at = 0; at < reached.size(); ++at) {
    for (int i = 2; i <= n; ++i) {
      if (t[i] == reached[at]) reached.push_back(i);
    }
  }
  int r = static_cast<int>(reached.size());
  std::vector<int> in(n + 1000, 0);
  Table tab(n + 1, std::vector<int>(n + 1, MARK));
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
    int cut = ends - 2 * (size - 1);
    if (cut < tab[top][size]) tab[top][size] = cut;
  }
  return tab;
}
