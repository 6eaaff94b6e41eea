// tulm's command line: the help text, then read and run (tulm/run.h;
// common/cli.h for the rest of a run).
// Needs: nothing. Time and memory: the run's.
#include <new>
#include <string>

#include "common/cli.h"
#include "common/table.h"
#include "tulm/tree/read.h"
#include "tulm/run.h"
#include "tulm/tree/tables.h"

namespace {

const char* const kHelp =
    "usage: tulm [-h] [--version] [-q | --progress] [-T N] [--sync] [--no-table] [--piece=FILE] "
    "[--dot=FILE] [--check=FILE [--tokens]] [INPUT [OUTPUT]]\n"
    "For every node of a tree and every piece size, the fewest edges that cut\n"
    "out a connected piece of that size whose topmost node is that node.\n"
    "\n"
    "INPUT (default tulm.in; - for standard input) holds decimal integers\n"
    "separated by white space: n and P, then n - 1 pairs \"parent child\"; node\n"
    "1 is the root. OUTPUT (default 0-tulm.out; - for standard output) gets n\n"
    "lines of n fields of width 3 (about 3 n^2 bytes), one line per node and\n"
    "one field per size (IN where there is no such piece), then the least cut\n"
    "for size P.\n"
    "\n"
    "  --no-table        write only that last line (time n * min(P, n - P + 1))\n"
    "  --piece=FILE      write one least-cut piece of P nodes to FILE, its node\n"
    "                    numbers in increasing order (an empty line when none)\n"
    "  --dot=FILE        draw the tree and that piece for Graphviz into FILE\n"
    TREES_SHARED_OPTIONS
    "\n"
    "Exit status: 0 answered, 1 input refused or output failed, 2 usage error;\n"
    "with --check: 0 FILE is right, 1 it differs (the first difference said),\n"
    "2 FILE cannot be read, INPUT is refused or a usage error.\n";

}  // namespace

int main(int argc, char** argv, char** envp) {
  common::Job j;
  j.prog = "tulm";
  j.env = envp;
  int status = common::Begin(j, argc, argv, kHelp, "tulm.in", "0-tulm.out", true);
  if (status >= 0) return status;
  // The answer alone goes through tables that come and go: their pages are reused.
  if (j.args.noTable) common::KeepFreedBlocks();
  try {
    const std::string why = tulm::Read(j.in, j.team);
    common::CloseInput(j);
    if (!why.empty()) return common::Refuse(j, j.args.in, why);
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in, "out of memory for the pairs and tables");
  }
  return j.args.noTable ? tulm::RunLine(j) : tulm::RunTable(j);
}
