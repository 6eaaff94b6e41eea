// quellar: counts the descending labellings of a rooted tree modulo 30011.
//
//   quellar [-h] [--version] [INPUT [OUTPUT]]
// Reads INPUT (default "dravon.in"; - for standard input: N, K, then N - 1
// pairs "parent child") and writes the total for the root to OUTPUT (default
// "dravon.out"; - for standard output) as one line. The output is created or
// emptied before the input is read, and holds nothing after a refused or
// failed run, or one ended by SIGINT, SIGTERM or SIGHUP: no earlier or partial
// answer is left behind. A refusal or a failed write is one line on standard
// error and exit status 1; a usage error, status 2; a good run prints nothing
// and exits 0. Backed by tests/quellar_e2e_test.cpp and tests/cli_e2e_test.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli.h"
#include "driver.h"

namespace {

const char* const kHelp =
    "usage: quellar [-h] [--version] [INPUT [OUTPUT]]\n"
    "Counts the descending labellings of a rooted tree, modulo 30011.\n"
    "\n"
    "INPUT (default dravon.in; - for standard input) holds decimal integers\n"
    "separated by white space: N and K, then N - 1 pairs \"parent child\".\n"
    "Nodes are 1..N, labels 1..K; the root is the highest-numbered node\n"
    "without a parent. OUTPUT (default dravon.out; - for standard output) gets\n"
    "one line: the number of ways to label the nodes under the root from 1..K\n"
    "with every node above its children, modulo 30011.\n"
    "\n"
    "Exit status: 0 answered, 1 input refused or output failed, 2 usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  Run r;
  r.prog = "quellar";
  int status = Begin(r, argc, argv, kHelp, "dravon.in", "dravon.out");
  if (status >= 0) return status;
  const char* why = Read(r.in);
  Done(r);
  if (why != nullptr) return Refuse(r, r.args.in, why);
  int sol = 0;
  try {
    sol = Solve();
  } catch (const std::bad_alloc&) {
    return Refuse(r, r.args.in, "out of memory for the tables");
  }
  char line[16];
  int len = std::snprintf(line, sizeof line, "%d\n", sol);
  int err = WriteAll(r.fd, line, static_cast<std::size_t>(len));
  if (err != 0) return Refuse(r, r.args.out, std::string("cannot write: ") + std::strerror(err));
  return Finish(r);
}
