// --stress: COMMAND run on tree after tree (common/generate's shapes in turn,
// sizes growing through a range, the parameter spread over its range with the
// values the program's rules treat apart), its answer compared with this
// program's; the first difference in seed order shrunk to a case no single
// step shrinks further and kept in a case folder with its proof. Cases run at
// once, one COMMAND a thread (OpenMP tasks); which case is found, how it
// shrinks and the runs counted are the same for any number of threads.
// Needs: a program's Oracle. Time: the runs of COMMAND (run.h), and a right
// answer a case. Memory: a few answers a thread. Threads: -T (one a CPU),
// one COMMAND each; the Oracle one case at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/generate/generate.h"
#include "common/progress.h"

namespace common {

// What a program gives the search: its names and how it answers, judges and
// draws a case. A plain table of functions; the search calls them one at a
// time (they may share the program's tables), each on a team of one thread
// of its own (the programs' passes take omp_get_thread_num() as their
// slot), and takes "" from one that runs out of memory.
struct Oracle {
  const char* prog;    // "tulm"
  const char* input;   // the default input's name, "tulm.in"
  const char* output;  // the default output's name, "0-tulm.out"
  const char* folder;  // the default case folder, "tulm-case"
  Program rules;
  int mostNodes;  // the largest tree --nodes may ask for
  // The parameter's range for a tree of count nodes: all the rules allow
  // (--param narrows it), and the usual one (when --param is not given).
  void (*params)(int count, long long& low, long long& high);
  void (*usual)(int count, long long& low, long long& high);
  // The values the rules treat apart, for a tree of count nodes.
  std::vector<long long> (*apart)(int count);
  // This program's answer for the input text.
  std::string (*expect)(const std::string& text);
  // found against right, for the input text, as --check compares (words:
  // --tokens): "" when they agree, else the first difference in the
  // program's terms; for a table, also its node and size (else 0).
  std::string (*compare)(const std::string& text, const std::string& right,
                         const std::string& found, bool words, int& node, int& size);
  // A drawing of the case with the witness of that cell; nullptr: none.
  std::string (*picture)(const std::string& text, int node, int size);
};

// bytes into a file in memory, read from its start: the one *fd holds (made
// at the first call, emptied at the next); its descriptor, or -1 when none
// can be had. How a glue hands a case's text to the program's reader.
int MemoryFile(int* fd, const std::string& bytes);

// How COMMAND differs on a case; kSame when it does not.
enum class Mismatch { kSame, kWrong, kCrash, kLate, kEndless };

// What --stress is asked.
struct StressArgs {
  long long runs = 10000;  // --runs
  double seconds = 0;      // --seconds: runs until then instead
  std::uint64_t seed = 1;  // --seed: the first case's
  int low = 1, high = 30;  // --nodes=LO..HI
  bool param = false;      // --param given
  long long paramLow = 0, paramHigh = 0;
  std::vector<std::string> shapes;  // --shapes, else every shape
  bool quirks = false;
  double timeout = 10;      // --timeout, seconds
  long long memory = 0;     // --memory, MiB; 0: no limit
  bool tokens = false;      // --tokens
  std::string folder;       // --case, else the oracle's
  int threads = 0;          // -T; 0: one a CPU
  Show show = Show::kAuto;  // -q, --progress
  std::vector<std::string> command;  // after --
};

// --stress's options from the command line as common/cli parsed it; "" or
// the usage error.
std::string StressArgsOf(const Oracle& o, const Args& args, StressArgs& a);

// Case seed of a search: its tree, as the search draws it.
ParentList DrawCase(const Oracle& o, const StressArgs& a, std::uint64_t seed);

// The trees one shrinking step makes of list, in the order they are tried:
// each leaf removed, then each edge contracted (the nodes renumbered 1..n in
// their old order), then the parameter halved towards low.
std::vector<ParentList> Shrinks(const Oracle& o, const ParentList& list, long long low);

// The whole search, for a command line with --stress: the exit status (0
// every run agrees, 1 a case is kept, 2 a usage error or a COMMAND that
// cannot be started); a signal that stops it ends this process by the same
// signal, once every COMMAND is ended. env: main's, for the progress line.
int Stress(const Oracle& o, const Args& args, char** env);

}  // namespace common
