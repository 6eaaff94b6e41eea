// tulm --check with the table: the right file made block by block as the
// ordered writer makes it (Gather's rows, the writer's Cut) and compared with
// FILE as it is made, nothing written.
// - FILE a regular file: its blocks on the whole team at once, each made and
//   read at its own offset (pread) and compared; from the first line FILE has
//   at the wrong length on, as from a pipe.
// - From a pipe: the team makes blocks ahead while one thread reads FILE in
//   order and compares it line by line; a line of the wrong length is one
//   fault and the next line is compared with the next row.
// - --tokens: FILE's words against the cells, in order, whatever the spacing.
// Needs: the tree read and planned; j.check open.
// Time: about the ordered writer's, less its writes. Memory: the kept rows
// within the writer's aim, and a few blocks a thread. Threads: the team
// from 8 MB of table.
#pragma once

#include <string>

#include "common/cli.h"
#include "tulm/tree/tables.h"

namespace tulm {

// Compares FILE (j.check) with the table: verdict "" when FILE is right,
// else what differs (tally.h), and the answer, for the piece. -1 when the
// comparison ran, else the exit status of a refusal, already said.
int CheckTable(common::Job& j, const Tree& tree, Answer& answer, std::string& verdict);

// A found table compared with the right one in the process, for a caller
// that checks many small trees in turn (each loaded by the reader and
// planned).
struct FoundCheck {
  std::string verdict;  // "" when the found table is right, else --check's words for it
  // The first cell that differs, or the row of the wrong length where it
  // first parts from the right one (size 0: at its end); 0, 0 when the
  // first fault is in no row (the last line, the file's end).
  int node = 0, size = 0;
  int start = 0;  // where the fault starts (its row differs, its children's match), or 0
  Answer answer;  // the right answer
  int err = 0;    // the errno of a failed read of found; then only answer is set
};

// Compares the table in found (a descriptor, read from where it stands: a
// regular file at offsets, anything else in order) with the right one for
// the tables as loaded, as --check does (words: as --tokens), on this thread
// with every row kept; nothing is said. input: the name of INPUT in the
// verdict's command that shows a cell's piece ("": no command). Sets up the
// field tables and frees them again (so not while a table is written).
// Throws std::bad_alloc when memory runs out. Time: a merge and the
// comparison; memory: every row, a few blocks.
FoundCheck CheckFound(const Tree& tree, int found, bool words, const std::string& input);

}  // namespace tulm
