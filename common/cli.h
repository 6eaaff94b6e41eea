// The edges of a run that both programs share: the command line (help,
// version and usage errors answered here), the checks before any output is
// touched, and the end of the run, answered or refused, with its status.
//   prog [-h | --help] [--version] [-q | --quiet | --progress] [-T N | --threads=N]
//        [--sync] [--check=FILE [--tokens]] [--] [INPUT [OUTPUT]]
// and for tulm also [--no-table] [--piece=FILE] [--dot=FILE]; "-" names a
// standard stream. Or, to write an input file:
//   prog --generate=SHAPE [--nodes=N] [--param=P] [--seed=S] [--ordered] [--quirks]
//        [-q | --progress] [-T N] [--sync] [OUTPUT]
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "common/files.h"
#include "common/progress.h"
#include "common/threads.h"

// The help texts' lines for the options both programs take: a string literal,
// so that each program's help stays one literal.
#define TREES_SHARED_OPTIONS                                                        \
  "  -q, --quiet       no progress line\n"                                          \
  "  --progress        a progress line even when standard error is no terminal\n"   \
  "  -T N, --threads=N N threads (default: one a CPU this process may use)\n"       \
  "  --sync            the answer on the disk (fsync) before the run ends well\n"   \
  "  --check=FILE      compare FILE (- for standard input) with the answer as it\n" \
  "                    is made, and write no OUTPUT\n"                              \
  "  --tokens          with --check: compare the words, whatever the spacing\n"

namespace common {

struct Args {
  enum What { kRun, kHelp, kVersion, kUsage } what = kRun;
  std::string in, out;      // the names given, or the defaults
  std::string piece;        // --piece=FILE, "" when not asked
  std::string dot;          // --dot=FILE, "" when not asked
  std::string check;        // --check=FILE: compare FILE with the answer, write no output
  bool tokens = false;      // --tokens: with --check, the words between white space
  bool noTable = false;     // --no-table
  bool sync = false;        // --sync: the answer on the disk before it takes its place
  int threads = 0;          // --threads=N; 0: one a CPU the process may use
  Show show = Show::kAuto;  // --progress, -q
  std::string generate;     // --generate=SHAPE: write an input file, read none
  std::string nodes, param, seed;  // --nodes=N, --param=P, --seed=S as given, "" when not
  bool ordered = false;     // --ordered
  bool quirks = false;      // --quirks
  std::string why;          // for kUsage: what is wrong
};

// One run of a program: its name, its command line and its files.
struct Job {
  const char* prog = nullptr;
  // With --generate: what is wrong with the request, before any file is
  // touched ("" when nothing), for a usage error.
  std::string (*vetGenerate)(const Args& args) = nullptr;
  char** env = nullptr;  // the environment, main's third argument
  Args args;
  Team team;                // the threads, as --threads asks
  int in = -1;              // the input's descriptor, while it is read
  int check = -1;           // --check's FILE, while it is compared (then out is not open)
  Output out;               // the answer
  Output piece;             // the piece, when --piece is given
  Output dot;               // the drawing, when --dot is given
};

// Parses the command line into j (table: the program takes tulm's
// --no-table, --piece=FILE and --dot=FILE) and answers -h, --version and usage errors
// (help is the text for -h; a usage error is one line that ends with the
// usage, "usage: prog [-h] [--version] ... [INPUT [OUTPUT]]"). Refuses an output that is the input
// (or a piece or drawing file that is the input or an output before it), and an input that cannot
// be opened, all before any output is touched. With --check, opens FILE instead of the output
// (refused like the input, and as a piece or drawing file). Then creates or empties the outputs
// and guards them. Returns -1 when the run goes on, else the exit status.
int Begin(Job& j, int argc, char** argv, const char* help, const char* in, const char* out,
          bool table);

// The input is read: it is closed.
void CloseInput(Job& j);

// The status of a failed run: 1, or 2 under --check (where 1 says FILE differs).
int Fail(const Job& j);

// A refusal or a failure once the outputs are open: they are left empty, the
// input and FILE closed, the reason said. Returns Fail(j).
int Refuse(Job& j, const std::string& file, const std::string& what);

// The answers are written (length bytes to the output, pieceLength to the
// piece file, dotLength to the drawing's; under --check there is no output):
// they take their places. Returns 0, or Fail(j) when that fails (then
// reported, and the outputs left empty).
int Finish(Job& j, off_t length, off_t pieceLength, off_t dotLength = 0);

}  // namespace common
