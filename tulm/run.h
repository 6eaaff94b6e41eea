// tulm's two runs once the input is read: the whole table (with the plan),
// or with --no-table the answer line alone; each then the piece and its
// drawing when asked. Each checks the memory it needs first, and ends the run
// (common/cli.h).
// Needs: a successful Read(). Time: the passes' it runs. Memory: the passes'.
#pragma once

#include "common/cli.h"
#include "tulm/tree/tables.h"

namespace tulm {

int RunTable(common::Job& j);
int RunLine(common::Job& j);

}  // namespace tulm
