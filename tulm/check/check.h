// tulm --check with the table: the right file made block by block as the
// ordered writer makes it (Gather's rows, the writer's TextOf) and compared with
// FILE as it is made, nothing written.
// - FILE a regular file: its blocks on the whole team at once, each made and
//   read at its own offset (pread) and compared; from the first line FILE has
//   at the wrong length on, as from a pipe.
// - From a pipe: the team makes blocks ahead while one thread reads FILE in
//   order and compares it line by line; a line of the wrong length is one
//   fault and the next line is compared with the next row.
// - --tokens: FILE's words against the cells, in order, whatever the spacing.
// Memory: the kept rows within the writer's aim, and a few blocks a thread.
#pragma once

#include <string>

#include "common/cli.h"
#include "tulm/tree/tables.h"

namespace tulm {

// Compares FILE (j.check) with the table: verdict "" when FILE is right,
// else what differs (tally.h), and the answer, for the piece. -1 when the
// comparison ran, else the exit status of a refusal, already said.
int CheckTable(common::Job& j, const Tree& tree, Answer& answer, std::string& verdict);

}  // namespace tulm
