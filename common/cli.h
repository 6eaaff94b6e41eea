// The edges of a run that both programs share: the command line (its
// options declared once, in kOptions, whence the parser, the usage line and
// help's option lines; help, version and usage errors answered here), the
// checks before any output is touched, and the end of the run, answered or
// refused, with its status.
//   prog [-h | --help] [--version] [-q | --quiet | --progress] [-T N | --threads=N]
//        [--sync] [--check=FILE [--tokens]] [--] [INPUT [OUTPUT]]
// and for tulm also [--no-table] [--piece=FILE] [--dot=FILE] [--at=NODE,SIZE];
// "-" names a standard stream. Or, to write an input file:
//   prog --generate=SHAPE [--nodes=N] [--param=P] [--seed=S] [--ordered] [--quirks]
//        [-q | --progress] [-T N] [--sync] [OUTPUT]
// Or, to run another program on trees (common/stress/stress.h):
//   prog --stress [--runs=N | --seconds=S] [--seed=S] [--nodes=LO..HI] ... -- COMMAND [ARG...]
// Needs: nothing. Time: O(argc * options), then O(1) system calls a file.
// Memory: O(the command line).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/progress.h"
#include "common/threads.h"

namespace common {

// Which program an option is for.
enum Program : unsigned { kQuellar = 1, kTulm = 2, kBoth = 3 };

// Where help lists an option: with the program's own options, with those
// both programs take, with --generate's or with --stress's (each part in
// kOptions' order).
enum Section { kOwn, kShared, kGenerating, kStressing };

// The --threads bound.
constexpr int kMostThreads = 1024;

struct Args {
  enum What { kRun, kHelp, kVersion, kUsage } what = kRun;
  std::string in, out;             // the names given, or the defaults
  std::string piece;               // --piece=FILE, "" when not asked
  std::string dot;                 // --dot=FILE, "" when not asked
  std::string check;               // --check=FILE: compare FILE with the answer, write no output
  int atNode = 0, atSize = 0;      // --at=NODE,SIZE: the piece of that cell; 0 when not asked
  bool tokens = false;             // --tokens: with --check, the words between white space
  bool noTable = false;            // --no-table
  bool sync = false;               // --sync: the answer on the disk before it takes its place
  int threads = 0;                 // --threads=N; 0: one a CPU the process may use
  Show show = Show::kAuto;         // --progress, -q
  std::string generate;            // --generate=SHAPE: write an input file, read none
  std::string nodes, param, seed;  // --nodes=N, --param=P, --seed=S as given, "" when not
  bool ordered = false;            // --ordered
  bool quirks = false;             // --quirks
  bool stress = false;             // --stress: run a COMMAND on trees (common/stress/stress.h)
  std::string runs, seconds, timeout, memory, shapes, caseFolder;  // its options as given
  bool help = false;               // -h, --help
  bool version = false;            // --version
  // An option that sets takesCommand makes the words after "--" a command
  // (into command) rather than INPUT and OUTPUT.
  bool takesCommand = false;
  std::vector<std::string> command;
  std::string why;  // for kUsage: what is wrong
};

// One option of the command line. Adding one is a row of kOptions (cli.cpp)
// and, where it keeps a value, a field of Args.
struct Option {
  const char* name;   // "--threads"
  char letter;        // its short form ('T' for -T), 0 for none
  bool value;         // takes a value: --name=V, --name V, -LV or -L V
  unsigned programs;  // the programs that take it (Program bits)
  Section section;    // where help lists it; kGenerating: on --generate's usage line
  const char* usage;  // its part of the usage line ("[-T N]"); "" when another's shows it
  const char* forms;  // help's left column ("-T N, --threads=N"); nullptr: no help line
  const char* help;   // help's text, its lines apart by '\n'
  // Sets it in a from its value ("" when none is given); "" or the usage error.
  std::string (*set)(Args& a, const std::string& value);
};

// Every option, in the usage lines' order; help lists them by section.
extern const Option kOptions[];
extern const int kOptionCount;

// The whole number s from lo to hi into v; false when s is anything else.
bool WholeNumber(const std::string& s, long long lo, long long hi, long long& v);

// The command line of program (argv[0] its name) into Args, with in and out
// the default names; a usage error is the first thing wrong, in Args::why.
Args Parse(int argc, char** argv, const char* in, const char* out, Program program);

// The usage line of a section's options: for kShared (and kOwn) "usage:
// prog [-h] [--version] ... [INPUT [OUTPUT]]", for kGenerating "usage: prog
// --generate=SHAPE ... [OUTPUT]"; a new section with a line of its own gets
// a row of kUsageLines (cli.cpp).
std::string Usage(const char* prog, Program program, Section line = kShared);

// The help text: the usage lines, about (the program's own paragraphs), the
// option lines by section, the exit statuses.
std::string Help(const char* prog, Program program, const char* about);

// One run of a program: its name, its command line and its files.
struct Job {
  const char* prog = nullptr;
  char** env = nullptr;  // the environment, main's third argument
  Args args;
  Team team;       // the threads, as --threads asks
  int in = -1;     // the input's descriptor, while it is read
  int check = -1;  // --check's FILE, while it is compared (then out is not open)
  Output out;      // the answer
  Output piece;    // the piece, when --piece is given
  Output dot;      // the drawing, when --dot is given
};

// A program as its main gives it to Begin: its own words and defaults, and
// its runs of --generate and --stress, which live in the folders above this
// one (common/generate/write.h, common/stress/stress.h).
struct Entry {
  const char* prog;   // "tulm"
  Program program;    // kTulm
  const char* about;  // its paragraphs of the help text
  const char* in;     // the default input's name
  const char* out;    // the default output's name
  // With --generate: what is wrong with the request, before any file is
  // touched ("" when nothing), for a usage error.
  std::string (*vetGenerate)(const Args& args);
  int (*generate)(Job& j);  // --generate's run, its output open: the exit status
  int (*stress)(Job& j);    // --stress's run: the exit status
};

// The start of a run of e's program: parses the command line into j and
// answers -h (Help with e.about), --version and usage errors (one line that
// ends with the usage). Refuses an output that is the input (or a piece or
// drawing file that is the input or an output before it), and an input that
// cannot be opened, all before any output is touched. With --check, opens
// FILE instead of the output (refused like the input, and as a piece or
// drawing file). Then creates or empties the outputs and guards them. With
// --stress it opens nothing and runs e.stress, with --generate it opens the
// output alone and runs e.generate. Returns -1 when the program's own run
// goes on, else the exit status.
int Begin(Job& j, const Entry& e, int argc, char** argv, char** env);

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
