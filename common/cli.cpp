// The command line from kOptions, a run's checks before its outputs are
// touched, and its end (cli.h).
// Needs: nothing. Time: O(argc * options). Memory: O(the command line).
#include "common/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace common {

int Fail(const Job& j) { return j.args.check.empty() ? 1 : 2; }

namespace {

std::string SetHelp(Args& a, const std::string&) {
  a.help = true;
  return "";
}
std::string SetVersion(Args& a, const std::string&) {
  a.version = true;
  return "";
}
std::string SetQuiet(Args& a, const std::string&) {
  a.show = Show::kNever;
  return "";
}
std::string SetProgress(Args& a, const std::string&) {
  a.show = Show::kAlways;
  return "";
}
std::string SetThreads(Args& a, const std::string& v) {
  long long k = 0;
  if (!WholeNumber(v, 1, kMostThreads, k)) {
    return "option --threads needs a number from 1 to " + std::to_string(kMostThreads);
  }
  a.threads = static_cast<int>(k);
  return "";
}
std::string SetSync(Args& a, const std::string&) {
  a.sync = true;
  return "";
}
std::string SetNoTable(Args& a, const std::string&) {
  a.noTable = true;
  return "";
}
std::string SetTokens(Args& a, const std::string&) {
  a.tokens = true;
  return "";
}
// FILE v of option name into into.
std::string SetFile(const std::string& v, const char* name, std::string& into) {
  into = v;
  return v.empty() ? std::string("option ") + name + " needs a FILE" : "";
}
std::string SetPiece(Args& a, const std::string& v) { return SetFile(v, "--piece", a.piece); }
std::string SetDot(Args& a, const std::string& v) { return SetFile(v, "--dot", a.dot); }
std::string SetCheck(Args& a, const std::string& v) { return SetFile(v, "--check", a.check); }
// NODE,SIZE, two whole numbers from 1.
std::string SetAt(Args& a, const std::string& v) {
  const std::size_t comma = v.find(',');
  long long node = 0, size = 0;
  if (comma == std::string::npos || !WholeNumber(v.substr(0, comma), 1, INT32_MAX, node) ||
      !WholeNumber(v.substr(comma + 1), 1, INT32_MAX, size)) {
    return "option --at needs NODE,SIZE, two numbers from 1";
  }
  a.atNode = static_cast<int>(node);
  a.atSize = static_cast<int>(size);
  return "";
}
std::string SetGenerate(Args& a, const std::string& v) {
  a.generate = v;
  return v.empty() ? "option --generate needs a SHAPE" : "";
}
// The number v of option name, as given (common/generate reads it), into into.
std::string SetNumber(const std::string& v, const char* name, std::string& into) {
  into = v;
  return v.empty() ? std::string("option ") + name + " needs a number" : "";
}
std::string SetNodes(Args& a, const std::string& v) { return SetNumber(v, "--nodes", a.nodes); }
std::string SetParam(Args& a, const std::string& v) { return SetNumber(v, "--param", a.param); }
std::string SetSeed(Args& a, const std::string& v) { return SetNumber(v, "--seed", a.seed); }
std::string SetOrdered(Args& a, const std::string&) {
  a.ordered = true;
  return "";
}
std::string SetQuirks(Args& a, const std::string&) {
  a.quirks = true;
  return "";
}
std::string SetStress(Args& a, const std::string&) {
  a.stress = a.takesCommand = true;
  return "";
}
// A value v of option name, as given (common/stress reads it), into into.
std::string StoreValue(const std::string& v, const char* name, std::string& into) {
  into = v;
  return v.empty() ? std::string("option ") + name + " needs a value" : "";
}
std::string SetRuns(Args& a, const std::string& v) { return StoreValue(v, "--runs", a.runs); }
std::string SetSeconds(Args& a, const std::string& v) {
  return StoreValue(v, "--seconds", a.seconds);
}
std::string SetTimeout(Args& a, const std::string& v) {
  return StoreValue(v, "--timeout", a.timeout);
}
std::string SetMemory(Args& a, const std::string& v) { return StoreValue(v, "--memory", a.memory); }
std::string SetShapes(Args& a, const std::string& v) { return StoreValue(v, "--shapes", a.shapes); }
std::string SetCase(Args& a, const std::string& v) { return StoreValue(v, "--case", a.caseFolder); }

}  // namespace

const Option kOptions[] = {
    {"--help", 'h', false, kBoth, kShared, "[-h]", nullptr, "", SetHelp},
    {"--version", 0, false, kBoth, kShared, "[--version]", nullptr, "", SetVersion},
    {"--quiet", 'q', false, kBoth, kShared, "[-q | --progress]", "-q, --quiet", "no progress line",
     SetQuiet},
    {"--progress", 0, false, kBoth, kShared, "", "--progress",
     "a progress line even when standard error is no terminal", SetProgress},
    {"--threads", 'T', true, kBoth, kShared, "[-T N]", "-T N, --threads=N",
     "N threads (default: one a CPU this process may use)", SetThreads},
    {"--sync", 0, false, kBoth, kShared, "[--sync]", "--sync",
     "the answer on the disk (fsync) before the run ends well", SetSync},
    {"--no-table", 0, false, kTulm, kOwn, "[--no-table]", "--no-table",
     "write only that last line (time n * min(P, n - P + 1))", SetNoTable},
    {"--piece", 0, true, kTulm, kOwn, "[--piece=FILE]", "--piece=FILE",
     "write one least-cut piece of P nodes to FILE, its node\n"
     "numbers in increasing order (an empty line when none)",
     SetPiece},
    {"--dot", 0, true, kTulm, kOwn, "[--dot=FILE]", "--dot=FILE",
     "draw the tree and that piece for Graphviz into FILE", SetDot},
    {"--at", 0, true, kTulm, kOwn, "[--at=NODE,SIZE]", "--at=NODE,SIZE",
     "with --piece or --dot: a least-cut piece of SIZE nodes\n"
     "topped by NODE instead (the cell of NODE's row, SIZE)",
     SetAt},
    {"--check", 0, true, kBoth, kShared, "[--check=FILE [--tokens]]", "--check=FILE",
     "compare FILE (- for standard input) with the answer as it\n"
     "is made, and write no OUTPUT",
     SetCheck},
    {"--tokens", 0, false, kBoth, kShared, "", "--tokens",
     "with --check: compare the words, whatever the spacing", SetTokens},
    {"--generate", 0, true, kBoth, kGenerating, "--generate=SHAPE", "--generate=SHAPE",
     "write an input file to OUTPUT (default: standard output)\n"
     "instead of answering one: a tree of SHAPE, one of random,\n"
     "uniform, path, star, caterpillar, broom, binary, spider,\n"
     "lobster, comb, deep, branchy, comet, zigzag, brush",
     SetGenerate},
    {"--nodes", 0, true, kBoth, kGenerating, "[--nodes=N]", "--nodes=N",
     "its nodes, 1..2000000000 (default 10)", SetNodes},
    {"--param", 0, true, kQuellar, kGenerating, "[--param=K]", "--param=K",
     "the largest label K, any 32-bit number (default N)", SetParam},
    {"--param", 0, true, kTulm, kGenerating, "[--param=P]", "--param=P",
     "the piece size P, 1..N (default (N + 1) / 2)", SetParam},
    {"--seed", 0, true, kBoth, kGenerating, "[--seed=S]", "--seed=S",
     "0..18446744073709551615 (default 1); the same seed, the\n"
     "same bytes",
     SetSeed},
    {"--ordered", 0, false, kBoth, kGenerating, "[--ordered]", "--ordered",
     "nodes numbered and pairs in the order they are made\n"
     "(default: both at random)",
     SetOrdered},
    {"--quirks", 0, false, kBoth, kGenerating, "[--quirks]", "--quirks",
     "pairs beyond a plain tree, each in its meaning: a child\n"
     "named twice, numbers outside 1..n, unreached nodes, cycles",
     SetQuirks},
    // --stress's line; the options it shares with --generate and the
    // shared ones have rows here too, for its usage line alone.
    {"--stress", 0, false, kBoth, kStressing, "--stress", "--stress",
     "run COMMAND on tree after tree, its answer compared with\n"
     "this one's; the first difference shrunk and kept in a case\n"
     "folder (man page: FINDING WHERE ANOTHER PROGRAM GOES WRONG)",
     SetStress},
    {"--runs", 0, true, kBoth, kStressing, "[--runs=N | --seconds=S]", "--runs=N",
     "cases to try (default 10000)", SetRuns},
    {"--seconds", 0, true, kBoth, kStressing, "", "--seconds=S", "or cases for S seconds", SetSeconds},
    {"--seed", 0, true, kBoth, kStressing, "[--seed=S]", nullptr, "", SetSeed},
    {"--nodes", 0, true, kBoth, kStressing, "[--nodes=LO..HI]", "--nodes=LO..HI",
     "with --stress: tree sizes (default 1..30)", SetNodes},
    {"--param", 0, true, kQuellar, kStressing, "[--param=LO..HI]", "--param=LO..HI",
     "with --stress: the range of K (default 1..104)", SetParam},
    {"--param", 0, true, kTulm, kStressing, "[--param=LO..HI]", "--param=LO..HI",
     "with --stress: the range of P (default 1..n)", SetParam},
    {"--shapes", 0, true, kBoth, kStressing, "[--shapes=LIST]", "--shapes=LIST",
     "the shapes to take in turn (default: all)", SetShapes},
    {"--quirks", 0, false, kBoth, kStressing, "[--quirks]", nullptr, "", SetQuirks},
    {"--timeout", 0, true, kBoth, kStressing, "[--timeout=SEC]", "--timeout=SEC",
     "a run of COMMAND's time-out (default 10)", SetTimeout},
    {"--memory", 0, true, kBoth, kStressing, "[--memory=MIB]", "--memory=MIB",
     "COMMAND's address space (default: no limit of its own)", SetMemory},
    {"--tokens", 0, false, kBoth, kStressing, "[--tokens]", nullptr, "", SetTokens},
    {"--case", 0, true, kBoth, kStressing, "[--case=DIR]", "--case=DIR",
     "where the case is kept (default tulm-case, quellar-case)", SetCase},
    {"--threads", 'T', true, kBoth, kStressing, "[-T N]", nullptr, "", SetThreads},
};
const int kOptionCount = sizeof kOptions / sizeof kOptions[0];

bool WholeNumber(const std::string& s, long long lo, long long hi, long long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long k = std::strtoll(s.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || k < lo || k > hi) return false;
  v = k;
  return true;
}

namespace {

// The option argv[i] names, for program, with its value (after "=" in the
// same word, after a short form's letter, or the next word, and then i
// moves on; "" when there is none); nullptr when it names none.
const Option* OptionAt(int argc, char** argv, int& i, Program program, std::string& value) {
  const std::string s = argv[i];
  for (const Option& o : kOptions) {
    if ((o.programs & program) == 0) continue;
    const std::size_t len = std::strlen(o.name);
    const bool glued = o.value && s.size() > len && s.compare(0, len, o.name) == 0 && s[len] == '=';
    const bool letter = o.letter != 0 && s.size() >= 2 && s[0] == '-' && s[1] == o.letter;
    if (glued) {
      value = s.substr(len + 1);
    } else if (s == o.name || (letter && s.size() == 2)) {
      value = o.value && i + 1 < argc ? argv[++i] : "";
    } else if (letter && o.value) {
      value = s.substr(2);
    } else {
      continue;
    }
    return &o;
  }
  return nullptr;
}

}  // namespace

namespace {

// The checks across options, once every word is read (names: the file
// names given); the first thing wrong, if a has none yet, into a.why. With
// --generate the one name given is the output (by default standard output).
void VetArgs(Args& a, int names) {
  auto bad = [&](const std::string& why) {
    if (a.why.empty()) a.why = why;
  };
  if (a.stress) {
    if (names > 0) bad("--stress takes no INPUT or OUTPUT: COMMAND comes after --");
    if (!a.generate.empty() || !a.check.empty() || a.noTable || !a.piece.empty() ||
        !a.dot.empty() || a.sync || a.ordered) {
      bad("--stress takes no --generate, --check, --no-table, --piece, --dot, --sync or --ordered");
    }
    if (a.command.empty()) bad("--stress needs -- COMMAND [ARG...]");
  } else if (!a.runs.empty() || !a.seconds.empty() || !a.timeout.empty() || !a.memory.empty() ||
             !a.shapes.empty() || !a.caseFolder.empty()) {
    bad("--runs, --seconds, --timeout, --memory, --shapes and --case go with --stress");
  } else if (!a.generate.empty()) {
    if (names > 1) bad("--generate writes one OUTPUT");
    a.out = names == 1 ? a.in : "-";
    a.in.clear();
    if (!a.check.empty() || a.tokens || a.noTable || !a.piece.empty() || !a.dot.empty()) {
      bad("--generate writes an input, and takes no --check, --tokens, --no-table, --piece or "
          "--dot");
    }
  } else if (!a.nodes.empty() || !a.param.empty() || !a.seed.empty() || a.ordered || a.quirks) {
    bad(std::string(!a.nodes.empty()   ? "--nodes"
                    : !a.param.empty() ? "--param"
                    : !a.seed.empty()  ? "--seed"
                    : a.ordered        ? "--ordered"
                                       : "--quirks") +
        (a.ordered && a.nodes.empty() && a.param.empty() && a.seed.empty() && !a.quirks
             ? " goes with --generate"
             : " goes with --generate or --stress"));
  }
  if (!a.check.empty() && names > 1) bad("--check writes no OUTPUT");
  if (a.check == "-" && a.in == "-") bad("--check=- and INPUT - would both read standard input");
  if (a.tokens && a.check.empty() && !a.stress) bad("--tokens goes with --check or --stress");
  if (a.atNode > 0 && a.piece.empty() && a.dot.empty()) bad("--at goes with --piece or --dot");
}

}  // namespace

Args Parse(int argc, char** argv, const char* in, const char* out, Program program) {
  Args a;
  a.in = in;
  a.out = out;
  int names = 0;
  bool options = true;
  auto bad = [&](const std::string& why) {
    if (a.why.empty()) a.why = why;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    if (options && s == "--") {
      options = false;
      if (a.takesCommand) {
        a.command.assign(argv + i + 1, argv + argc);
        break;
      }
    } else if (options && s.size() > 1 && s[0] == '-') {
      std::string value;
      if (const Option* o = OptionAt(argc, argv, i, program, value)) {
        bad(o->set(a, value));
      } else {
        bad("unknown option " + s);
      }
    } else if (++names == 1) {
      a.in = s;
    } else if (names == 2) {
      a.out = s;
    } else {
      bad("more than two file names");
    }
  }
  VetArgs(a, names);
  a.what = !a.why.empty() ? Args::kUsage
           : a.help       ? Args::kHelp
           : a.version    ? Args::kVersion
                          : Args::kRun;
  return a;
}

namespace {

// The usage lines, in help's order: the section whose options a line shows
// (kShared: those of kOwn too) and what ends it.
struct UsageLine {
  Section section;
  const char* tail;
};
const UsageLine kUsageLines[] = {{kShared, " [INPUT [OUTPUT]]"},
                                 {kGenerating, " [OUTPUT]"},
                                 {kStressing, " -- COMMAND [ARG...]"}};

Section LineOf(Section s) { return s == kOwn ? kShared : s; }

}  // namespace

std::string Usage(const char* prog, Program program, Section line) {
  std::string u = std::string("usage: ") + prog;
  for (const Option& o : kOptions) {
    if ((o.programs & program) != 0 && *o.usage != '\0' && LineOf(o.section) == line) {
      u += std::string(" ") + o.usage;
    }
  }
  for (const UsageLine& l : kUsageLines) {
    if (l.section == line) u += l.tail;
  }
  return u;
}

std::string Help(const char* prog, Program program, const char* about) {
  std::string h;
  for (const UsageLine& l : kUsageLines) {
    h += (h.empty() ? "" : "       ") + Usage(prog, program, l.section).substr(h.empty() ? 0 : 7) +
         "\n";
  }
  h += about + std::string("\n");
  for (const Section section : {kOwn, kShared, kGenerating, kStressing}) {
    for (const Option& o : kOptions) {
      if ((o.programs & program) == 0 || o.forms == nullptr || o.section != section) continue;
      const std::string forms = o.forms;
      h += "  " + forms + std::string(forms.size() < 17 ? 18 - forms.size() : 1, ' ');
      for (const char* c = o.help; *c != '\0'; ++c) {
        h += *c;
        if (*c == '\n') h += std::string(20, ' ');
      }
      h += "\n";
    }
  }
  return h +
         "\n"
         "Exit status: 0 answered, 1 input refused or output failed, 2 usage error;\n"
         "with --check: 0 FILE is right, 1 it differs (the first difference said),\n"
         "2 FILE cannot be read, INPUT is refused or a usage error;\n"
         "with --stress: 0 every run agrees, 1 a case is kept, 2 a usage error or\n"
         "a COMMAND that cannot be started.\n";
}

namespace {

// "prog: file: what" on standard error; returns the status of a failure.
int Say(const Job& j, const std::string& file, const std::string& what) {
  std::fprintf(stderr, "%s: %s: %s\n", j.prog, file.c_str(), what.c_str());
  return Fail(j);
}

// Help or version text on standard output; 0, or 1 when it cannot be written.
int Print(const Job& j, const std::string& text) {
  int err = WriteAll(1, text.data(), text.size());
  if (err == 0) return 0;
  return Say(j, "-", std::string("cannot write: ") + std::strerror(err));
}

// FILE of --check is compared: it is closed.
void CloseCheck(Job& j) {
  // Descriptor 0 is standard input and stays open; -1 makes a second call harmless.
  if (j.check > 0) close(j.check);
  j.check = -1;
}

int Opened(Job& j, Output& o) {
  // Set before opening, because OpenOutput opens the folder for the later flush only when sync is
  // on.
  o.sync = j.args.sync;
  const std::string why = OpenOutput(o);
  return why.empty() ? 0 : Say(j, o.name, why);
}

// Every output opened: they take the answer from now on (files.h).
int Claimed(Job& j) {
  Output* outs[3];
  int count = 0;
  for (Output* o : {&j.out, &j.piece, &j.dot}) {
    // Under --check the answer has no descriptor and is left out, so failed is an index into outs,
    // not a fixed output.
    if (o->fd >= 0) outs[count++] = o;
  }
  int failed = 0;
  const std::string why = ClaimOutputs(outs, count, failed);
  if (why.empty()) return 0;
  AbandonOutput(j.dot);
  AbandonOutput(j.piece);
  AbandonOutput(j.out);
  CloseInput(j);
  return Say(j, outs[failed]->name, why);
}

// A name of a run's file: the stream "-" stands for, what a message calls
// it, and the command line's word for it.
struct RunFile {
  const std::string& name;
  int stream;
  const char* noun;
  const char* word;
};

// When b names the same file as a, named before it, the refusal is said and
// returned: what the two share (standard output named twice, a file that is
// a standard stream, one file), naming b.
std::string SharedFile(const RunFile& a, const RunFile& b) {
  if (!SameFile(a.name, a.stream, b.name, b.stream)) return "";
  const char* stream = b.stream == 0 ? "standard input" : "standard output";
  std::string what;
  if (a.name == "-" && b.name == "-") {
    what = std::string(stream) + " is named twice: as " + a.word + " and as " + b.word;
  } else if (b.name == "-") {
    what = std::string(stream) + " is the same file as " + a.noun;
  } else if (a.name == "-") {
    what = std::string("is the same file as ") + a.noun + ", " +
           (a.stream == 0 ? "standard input" : "standard output");
  } else {
    what = std::string("is the same file as ") + a.noun;
  }
  return what;
}

}  // namespace

namespace {

// Answers -h, --version and a usage error: the exit status, or -1 for a run.
int Answered(const Job& j, Program program, const char* about) {
  const Args& a = j.args;
  switch (a.what) {
    case Args::kHelp:
      return Print(j, Help(j.prog, program, about));
    case Args::kVersion:
      return Print(j, std::string(j.prog) + " " + TREES_VERSION + "\n");
    case Args::kUsage:
      std::fprintf(stderr, "%s: %s; %s\n", j.prog, a.why.c_str(),
                   Usage(j.prog, program,
                         a.stress                 ? kStressing
                         : a.generate.empty()     ? kShared
                                                  : kGenerating)
                       .c_str());
      return 2;
    case Args::kRun:
      break;
  }
  return -1;
}

// No two of the run's files may be one, under any name (the first of a pair
// in this order is named before the second): the status of the refusal, or
// -1 when none is.
int Clash(const Job& j) {
  const Args& a = j.args;
  const bool check = !a.check.empty();  // then there is no output
  const RunFile input{a.in, 0, "the input", "INPUT"};
  const RunFile output = check ? RunFile{a.check, 0, "the one to check", "--check's FILE"}
                               : RunFile{a.out, 1, "the output", "OUTPUT"};
  const RunFile piece{a.piece, 1, "the piece file", "--piece's FILE"};
  const RunFile dot{a.dot, 1, "the drawing", "--dot's FILE"};
  const RunFile* pairs[][2] = {{&input, &output}, {&input, &piece}, {&output, &piece},
                               {&input, &dot},    {&output, &dot},  {&piece, &dot}};
  for (const auto& pair : pairs) {
    if (pair[1]->name.empty() || pair[0]->name.empty() || (check && pair[1] == &output)) continue;
    const std::string what = SharedFile(*pair[0], *pair[1]);
    if (!what.empty()) return Say(j, pair[1]->name, what);
  }
  return -1;
}

// Opens the input and FILE of --check, or the output: 0, or the status of
// the refusal (then nothing is left open).
int OpenFirst(Job& j) {
  const Args& a = j.args;
  std::string why;
  j.in = OpenInput(a.in, why);
  if (j.in < 0) return Say(j, a.in, why);
  if (!a.check.empty()) {
    j.check = OpenInput(a.check, why);
    if (j.check < 0) {
      CloseInput(j);
      return Say(j, a.check, why);
    }
    return 0;
  }
  j.out.name = a.out;
  if (Opened(j, j.out) == 0) return 0;
  CloseInput(j);
  return Fail(j);
}

// Opens the piece and drawing files, when asked: 0, or the status of the
// refusal (then nothing is left open).
int OpenExtras(Job& j) {
  for (Output* o : {&j.piece, &j.dot}) {
    const std::string& name = o == &j.piece ? j.args.piece : j.args.dot;
    if (name.empty()) continue;
    o->name = name;
    if (Opened(j, *o) != 0) {
      AbandonOutput(j.piece);
      AbandonOutput(j.out);
      CloseInput(j);
      CloseCheck(j);
      return Fail(j);
    }
  }
  return 0;
}

// Whether standard error is a regular file that an output is written into
// (`tulm --progress in - >x 2>&1`): progress lines there would land inside
// the answer, so none are drawn.
bool ErrorsInAnOutput(const Job& j) {
  struct stat err {};
  if (fstat(2, &err) != 0 || !S_ISREG(err.st_mode)) return false;
  for (const Output* o : {&j.out, &j.piece, &j.dot}) {
    struct stat st {};
    if (o->fd >= 0 && fstat(o->fd, &st) == 0 && st.st_dev == err.st_dev &&
        st.st_ino == err.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace

int Begin(Job& j, const Entry& e, int argc, char** argv, char** env) {
  j.prog = e.prog;
  j.env = env;
  j.args = Parse(argc, argv, e.in, e.out, e.program);
  if (j.args.what == Args::kRun && !j.args.generate.empty() && e.vetGenerate != nullptr) {
    j.args.why = e.vetGenerate(j.args);
    if (!j.args.why.empty()) j.args.what = Args::kUsage;
  }
  j.team.asked = j.args.threads;
  int status = Answered(j, e.program, e.about);
  if (status < 0 && j.args.stress) return e.stress(j);  // it opens no file of its own here
  if (status < 0) status = Clash(j);
  if (status >= 0) return status;
  if (!j.args.generate.empty()) {  // no input: the output alone
    j.out.name = j.args.out;
    if (Opened(j, j.out) != 0) return Fail(j);
  } else if ((status = OpenFirst(j)) != 0 || (status = OpenExtras(j)) != 0) {
    return status;
  }
  if (Claimed(j) != 0) return 1;
  ProgressSetup(j.prog, ErrorsInAnOutput(j) ? Show::kNever : j.args.show, j.env);
  return j.args.generate.empty() ? -1 : e.generate(j);
}

void CloseInput(Job& j) {
  if (j.in > 0) close(j.in);
  j.in = -1;
}

int Refuse(Job& j, const std::string& file, const std::string& what) {
  // Erased first, so that the message does not land on the progress line.
  ProgressErase();
  CloseInput(j);
  CloseCheck(j);
  AbandonOutput(j.dot);
  AbandonOutput(j.piece);
  AbandonOutput(j.out);
  return Say(j, file, what);
}

int Finish(Job& j, off_t length, off_t pieceLength, off_t dotLength) {
  ProgressEnd();
  CloseInput(j);
  CloseCheck(j);
  if (j.piece.fd >= 0) {
    // A failed commit has already let go of its own descriptor; only the outputs still waiting are
    // abandoned.
    if (int err = CommitOutput(j.piece, pieceLength)) {
      AbandonOutput(j.dot);
      AbandonOutput(j.out);
      return Say(j, j.piece.name, std::string("cannot write: ") + std::strerror(err));
    }
  }
  if (j.dot.fd >= 0) {
    if (int err = CommitOutput(j.dot, dotLength)) {
      AbandonOutput(j.out);
      return Say(j, j.dot.name, std::string("cannot write: ") + std::strerror(err));
    }
  }
  if (j.out.fd >= 0) {
    // The answer goes last, so it takes its place only once the piece and drawing have. For
    // standard output written in place, length also moves the file position: starting at 100 with
    // 17 bytes, it ends at 117.
    if (int err = CommitOutput(j.out, length)) {
      return Say(j, j.out.name, std::string("cannot write: ") + std::strerror(err));
    }
  }
  return 0;
}

}  // namespace common
