// tulm's command line: its own words (the help's paragraphs, its default
// files, its --generate and --stress) for common::Begin, then read and run
// (tulm/run.h; common/cli.h for the rest of a run).
// Needs: nothing. Time and memory: the run's.
#include <new>
#include <string>

#include "common/cli.h"
#include "common/generate/write.h"
#include "common/table.h"
#include "tulm/tree/read.h"
#include "tulm/line/layout.h"
#include "tulm/run.h"
#include "tulm/stress.h"
#include "tulm/tree/tables.h"

namespace {

const char* const kAbout =
    "For every node of a tree and every piece size, the fewest edges that cut\n"
    "out a connected piece of that size whose topmost node is that node.\n"
    "\n"
    "INPUT (default tulm.in; - for standard input) holds decimal integers\n"
    "separated by white space: n and P, then n - 1 pairs \"parent child\"; node\n"
    "1 is the root. OUTPUT (default 0-tulm.out; - for standard output) gets n\n"
    "lines of n fields of width 3 (about 3 n^2 bytes), one line per node and\n"
    "one field per size (IN where there is no such piece), then the least cut\n"
    "for size P.\n";

int Generate(common::Job& j) { return common::RunGenerate(j, common::kTulm); }

const common::Entry kEntry = {"tulm",       common::kTulm,      kAbout,   "tulm.in",
                              "0-tulm.out", common::VetForTulm, Generate, tulm::Stress};

}  // namespace

int main(int argc, char** argv, char** envp) {
  common::Job j;
  const int status = common::Begin(j, kEntry, argc, argv, envp);
  if (status >= 0) return status;
  // The answer alone goes through tables that come and go: their pages are reused.
  if (j.args.noTable) common::KeepFreedBlocks();
  try {
    // The answer alone needs no plan: its two tables and the layout (its rows
    // are checked once the pairs are in).
    const double each = j.args.noTable ? 2.0 * sizeof(int) + tulm::kLayoutBytes : tulm::kTableBytes;
    const std::string why = tulm::Read(j.in, j.team, each);
    common::CloseInput(j);
    if (!why.empty()) return common::Refuse(j, j.args.in, why);
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in, "out of memory for the pairs and tables");
  }
  return j.args.noTable ? tulm::RunLine(j) : tulm::RunTable(j);
}
