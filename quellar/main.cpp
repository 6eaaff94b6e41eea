// quellar's command line: its own words (the help's paragraphs, its default
// files, its --generate and --stress) for common::Begin, then read, count and
// write, or compare (common/cli.h for the rest of a run).
// Needs: nothing. Time and memory: the passes'.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/check.h"
#include "common/cli.h"
#include "common/generate/write.h"
#include "common/progress.h"
#include "quellar/read.h"
#include "quellar/solve.h"
#include "quellar/stress.h"

namespace {

const char* const kAbout =
    "Counts the ways to label a rooted tree from 1..K so that every node's\n"
    "label is above its children's, modulo 30011, with one rule: a child whose\n"
    "running sum (its subtree's labellings below the label) is 0 modulo 30011\n"
    "is passed over, and a node with no child left gets 0 for that label; so\n"
    "the number can differ from the count modulo 30011, already at small K.\n"
    "\n"
    "INPUT (default dravon.in; - for standard input) holds decimal integers\n"
    "separated by white space: N and K, then N - 1 pairs \"parent child\".\n"
    "Nodes are 1..N; the root is the highest-numbered node without a parent.\n"
    "OUTPUT (default dravon.out; - for standard output) gets that number.\n";

// No captures and a plain signature, so its address can stand in kEntry for common code to call
// back.
int Generate(common::Job& j) { return common::RunGenerate(j, common::kQuellar); }

const common::Entry kEntry = {"quellar",    common::kQuellar,      kAbout,   "dravon.in",
                              "dravon.out", common::VetForQuellar, Generate, quellar::Stress};

}  // namespace

int main(int argc, char** argv, char** envp) {
  common::Job j;
  const int status = common::Begin(j, kEntry, argc, argv, envp);
  // A negative status means the run goes on; zero or above is already the exit code, and j must
  // not be used for reading then.
  if (status >= 0) return status;
  const std::string why = quellar::Read(j.in, j.team);
  // Closed before why is looked at, so a refused input is closed as well.
  common::CloseInput(j);
  if (!why.empty()) return common::Refuse(j, j.args.in, why);
  int sol = 0;
  try {
    // The sweep covers labels 1..K + 1, because the running sum at K + 1 is the count over 1..K.
    // Adding 1.0 makes the sum a double, so K at the int limit does not overflow.
    common::ProgressStart(quellar::K + 1.0, "labels");
    // The lambda captures nothing, so it converts to the plain function pointer that tick is; its
    // total is dropped, being the one given to ProgressStart.
    sol = quellar::Solve(j.team, [](double done, double) { common::ProgressAt(done); });
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in, "out of memory for the tables");
  }
  // A residue is at most 30010: five digits, the newline and the ending zero take 7 of the 16
  // bytes.
  char line[16];
  const int len = std::snprintf(line, sizeof line, "%d\n", sol);
  // With a check asked for, the line is compared and the run ends here, before the write to j.out.
  if (j.check >= 0)
    return common::CheckLine(j, std::string(line, static_cast<std::size_t>(len)), 0);
  if (int err = common::WriteAll(j.out.fd, line, static_cast<std::size_t>(len))) {
    return common::Refuse(j, j.args.out, std::string("cannot write: ") + std::strerror(err));
  }
  return common::Finish(j, len, 0);
}
