// The answer alone as --no-table finds it, and its piece, for the tests: the
// layout, the capped merge and the piece's sweep on a team of threads, with
// knobs that share out even a few nodes every way.
// Needs: the reader's tables (Read). Time: the passes' own. Memory: the
// passes' own.
// Threads: the team asked for.
#pragma once

#include <vector>

#include "common/cpu.h"
#include "common/threads.h"
#include "tulm/line/capped.h"
#include "tulm/line/layout.h"
#include "tulm/piece/piece.h"
#include "tulm/tree/tables.h"

namespace tulm {

// The answer alone as --no-table finds it, and its piece when asked: the
// layout, the capped merge and the piece's sweep on a team of threads, which
// lays out apart from the first node on when threads > 1; split shares out
// the work.
struct Alone {
  Answer answer;
  std::vector<int> piece;
};
template <class Cell>
inline Alone Line(int threads = 1, bool wide = common::Avx2(), const Split& split = Split(),
           bool piece = false) {
  common::Team team{threads};
  const Layout lay = Lay(t, sons, team, threads > 1 ? 1 : kLayAlone);
  int at = 0;
  Alone alone{Capped<Cell>(lay, team, nullptr, &at, wide, split), {}};
  if (piece) alone.piece = Piece(lay, at, alone.answer, team, nullptr, wide, split);
  return alone;
}

// Knobs that share out even a few nodes every way: a task for every light
// subtree, segments of two positions, slices of two cells, runs of steps,
// long light rows, pieces swept in slices and again by stretches.
inline Split Tiny() {
  Split s;
  s.taskWork = 1;
  s.segment = 2;
  s.sliceCells = 2;
  s.ghostDiv = 1;
  s.shortRow = 2;
  s.sweepCells = 8;
  s.choiceBytes = 64;
  s.stretch = 8;
  return s;
}

}  // namespace tulm
