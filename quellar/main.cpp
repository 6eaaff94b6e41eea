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
#include <sys/stat.h>
#include <unistd.h>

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

int Fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "quellar: %s: %s\n", file.c_str(), what.c_str());
  return 1;
}

// Ends a run whose output fd must not hold an answer.
int Drop(int fd, off_t base, const std::string& file, const std::string& what) {
  Empty(fd, base);
  Release();
  close(fd);
  return Fail(file, what);
}

}  // namespace

int main(int argc, char** argv) {
  Args args = Parse(argc, argv, "dravon.in", "dravon.out");
  if (args.what == Args::kHelp) return std::fputs(kHelp, stdout) < 0 ? 1 : 0;
  if (args.what == Args::kVersion) return std::printf("quellar %s\n", TREES_VERSION) < 0 ? 1 : 0;
  if (args.what == Args::kUsage) {
    std::fprintf(stderr, "quellar: %s; %s\n", args.why.c_str(), Usage("quellar").c_str());
    return 2;
  }
  std::string same = SameFile(args.in, args.out);
  if (!same.empty()) return Fail(args.out, same);
  off_t base = 0;
  int fd = OpenOutput(args.out, base);
  if (fd < 0)
    return Fail(args.out, std::string("cannot open for writing: ") + std::strerror(errno));
  Guard(fd, base);
  std::FILE* fin = OpenInput(args.in);
  if (fin == nullptr)
    return Drop(fd, base, args.in, std::string("cannot open: ") + std::strerror(errno));
  const char* why = Read(fin);
  if (fin != stdin) std::fclose(fin);
  if (why != nullptr) return Drop(fd, base, args.in, why);
  int sol = 0;
  try {
    sol = Solve();
  } catch (const std::bad_alloc&) {
    return Drop(fd, base, args.in, "out of memory for the tables");
  }
  char line[16];
  int len = std::snprintf(line, sizeof line, "%d\n", sol);
  int err = WriteAll(fd, line, static_cast<std::size_t>(len));
  if (err != 0) return Drop(fd, base, args.out, std::string("cannot write: ") + std::strerror(err));
  struct stat st {};
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  Release();
  if (close(fd) != 0) {
    err = errno;
    // No answer that may not have reached the file is left for one.
    if (regular && args.out != "-" && truncate(args.out.c_str(), base) != 0) {
      // nothing more can be done; the failure is reported below
    }
    return Fail(args.out, std::string("cannot write: ") + std::strerror(err));
  }
  return 0;
}
