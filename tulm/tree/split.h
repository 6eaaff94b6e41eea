// How tulm's passes share out their work between threads: the answer
// alone's merge (tulm/line), the piece's sweep (tulm/piece) and the table's
// merge (tulm/table). 0 leaves a knob to be chosen from the tree and the
// team; a test makes them small, so that small trees take every way. No
// answer depends on them.
// Needs: nothing. Time: none. Memory: none; a struct of knobs.
#pragma once

#include <cstdint>

namespace tulm {

struct Split {
  // The answer alone (tulm/line/capped.h).
  long long taskWork = 0;  // work (nodes times cells) of a light subtree merged by a task of
                           // its own
  int segment = 0;         // heavy paths this long are cut into segments; 0: 16 P, at least 64
  int sliceCells = 6000;   // cells a slice of a step takes at least
  int ghostDiv = 4;        // a run of steps reaches at most a slice's cells / ghostDiv below it
  int shortRow = 64;       // light rows of at most this many cells join in runs of steps
  // The piece (tulm/piece/piece.h).
  int sweepCells = 2048;          // cells a slice of its sweep takes at least
  double choiceBytes = 16 << 20;  // bytes of choices kept at most
  int stretch = 0;                // positions between its states; 0: from the memory
  // The table (tulm/table/rows.h).
  int taskNodes = 0;  // light subtrees of this many nodes are merged by tasks of their own
  std::int64_t shareCells = 0;  // joins of this many cell pairs are shared
  std::int64_t windowWork = 0;  // heavy paths whose steps touch this many cells go in windows
  int windowWidth = 0;          // sizes of such a window, at least
};

}  // namespace tulm
