// A count from the tables the reader filled: the root (the highest-numbered
// node without a parent), then the passes from it.
// Needs: a successful Read().
// Time: O(K * N) label steps. Memory: the passes' (tables.h, label.h).
#pragma once

#include "quellar/label.h"

namespace quellar {

// The number of labellings of the tree under the root, modulo MOD, on the
// team's threads as Rec chooses. Needs a successful Read(); tick as for Rec.
// May throw std::bad_alloc.
int Solve(common::Team& team, void (*tick)(double done, double total) = nullptr,
          const Split& split = Split());

}  // namespace quellar
