#include "common/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace common {

int Fail(const Job& j) { return j.args.check.empty() ? 1 : 2; }

namespace {

constexpr int kMostThreads = 1024;

// The value of option name at argv[i]: after "=" in the same word, or the
// next word (then i moves on); "" when there is none.
std::string Value(int argc, char** argv, int& i, const std::string& name) {
  const std::string s = argv[i];
  if (s.size() > name.size() && s[name.size()] == '=') return s.substr(name.size() + 1);
  if (s == name && i + 1 < argc) return argv[++i];
  return "";
}

// Whether s is option name, alone or with "=VALUE".
bool Is(const std::string& s, const std::string& name) {
  return s == name || (s.size() > name.size() && s.compare(0, name.size() + 1, name + "=") == 0);
}

Args Parse(int argc, char** argv, const char* in, const char* out, bool table) {
  Args a;
  a.in = in;
  a.out = out;
  int names = 0;
  bool help = false, version = false, options = true;
  auto bad = [&](const std::string& why) {
    if (a.why.empty()) a.why = why;
  };
  auto file = [&](int& i, const char* name, std::string& into) {
    into = Value(argc, argv, i, name);
    if (into.empty()) bad(std::string("option ") + name + " needs a FILE");
  };
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    if (options && s == "--") {
      options = false;
    } else if (options && s.size() > 1 && s[0] == '-') {
      if (s == "-h" || s == "--help") {
        help = true;
      } else if (s == "--version") {
        version = true;
      } else if (s == "-q" || s == "--quiet") {
        a.show = Show::kNever;
      } else if (s == "--progress") {
        a.show = Show::kAlways;
      } else if (Is(s, "--threads") || s == "-T" || (s.size() > 2 && s.compare(0, 2, "-T") == 0)) {
        std::string v = s.compare(0, 2, "-T") == 0 && s.size() > 2 ? s.substr(2)
                        : s == "-T" && i + 1 < argc                ? argv[++i]
                                                    : Value(argc, argv, i, "--threads");
        char* end = nullptr;
        const long k = v.empty() ? 0 : std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || k < 1 || k > kMostThreads) {
          bad("option --threads needs a number from 1 to " + std::to_string(kMostThreads));
        } else {
          a.threads = static_cast<int>(k);
        }
      } else if (s == "--sync") {
        a.sync = true;
      } else if (Is(s, "--check")) {
        file(i, "--check", a.check);
      } else if (s == "--tokens") {
        a.tokens = true;
      } else if (table && s == "--no-table") {
        a.noTable = true;
      } else if (table && Is(s, "--piece")) {
        file(i, "--piece", a.piece);
      } else if (table && Is(s, "--dot")) {
        file(i, "--dot", a.dot);
      } else if (Is(s, "--generate")) {
        a.generate = Value(argc, argv, i, "--generate");
        if (a.generate.empty()) bad("option --generate needs a SHAPE");
      } else if (Is(s, "--nodes") || Is(s, "--param") || Is(s, "--seed")) {
        const std::string name = s.substr(0, s.find('='));
        std::string& into = name == "--nodes" ? a.nodes : name == "--param" ? a.param : a.seed;
        into = Value(argc, argv, i, name);
        if (into.empty()) bad("option " + name + " needs a number");
      } else if (s == "--ordered") {
        a.ordered = true;
      } else if (s == "--quirks") {
        a.quirks = true;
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
  if (!a.generate.empty()) {
    // The one name is the output; by default standard output.
    if (names > 1) bad("--generate writes one OUTPUT");
    a.out = names == 1 ? a.in : "-";
    a.in.clear();
    if (!a.check.empty() || a.tokens || a.noTable || !a.piece.empty() || !a.dot.empty()) {
      bad("--generate writes an input, and takes no --check, --tokens, --no-table, --piece or --dot");
    }
  } else if (!a.nodes.empty() || !a.param.empty() || !a.seed.empty() || a.ordered || a.quirks) {
    bad(std::string(!a.nodes.empty()   ? "--nodes"
                    : !a.param.empty() ? "--param"
                    : !a.seed.empty()  ? "--seed"
                    : a.ordered        ? "--ordered"
                                       : "--quirks") +
        " goes with --generate");
  }
  if (!a.check.empty() && names > 1) bad("--check writes no OUTPUT");
  if (a.check == "-" && a.in == "-") bad("--check=- and INPUT - would both read standard input");
  if (a.tokens && a.check.empty()) bad("--tokens goes with --check");
  a.what = !a.why.empty() ? Args::kUsage
           : help         ? Args::kHelp
           : version      ? Args::kVersion
                          : Args::kRun;
  return a;
}

std::string Usage(const char* prog, bool table) {
  return std::string("usage: ") + prog + " [-h] [--version] [-q | --progress] [-T N] [--sync]" +
         (table ? " [--no-table] [--piece=FILE] [--dot=FILE]" : "") +
         " [--check=FILE [--tokens]] [INPUT [OUTPUT]]";
}

std::string GenerateUsage(const char* prog) {
  return std::string("usage: ") + prog +
         " --generate=SHAPE [--nodes=N] [--param=" + (std::string(prog) == "tulm" ? "P" : "K") +
         "] [--seed=S] [--ordered] [--quirks] [OUTPUT]";
}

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
  if (j.check > 0) close(j.check);
  j.check = -1;
}

int Opened(Job& j, Output& o) {
  o.sync = j.args.sync;
  const std::string why = OpenOutput(o);
  return why.empty() ? 0 : Say(j, o.name, why);
}

// Every output opened: they take the answer from now on (files.h).
int Claimed(Job& j) {
  Output* outs[3];
  int count = 0;
  for (Output* o : {&j.out, &j.piece, &j.dot}) {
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

}  // namespace

int Begin(Job& j, int argc, char** argv, const char* help, const char* in, const char* out,
          bool table) {
  j.args = Parse(argc, argv, in, out, table);
  if (j.args.what == Args::kRun && !j.args.generate.empty() && j.vetGenerate != nullptr) {
    j.args.why = j.vetGenerate(j.args);
    if (!j.args.why.empty()) j.args.what = Args::kUsage;
  }
  const Args& a = j.args;
  j.team.asked = a.threads;
  switch (a.what) {
    case Args::kHelp:
      return Print(j, help);
    case Args::kVersion:
      return Print(j, std::string(j.prog) + " " + TREES_VERSION + "\n");
    case Args::kUsage:
      std::fprintf(stderr, "%s: %s; %s\n", j.prog, a.why.c_str(),
                   a.generate.empty() ? Usage(j.prog, table).c_str()
                                      : GenerateUsage(j.prog).c_str());
      return 2;
    case Args::kRun:
      break;
  }
  const bool check = !a.check.empty();  // then there is no output
  if (!check && a.generate.empty() && SameFile(a.in, 0, a.out, 1)) {
    return Say(j, a.out, "is the same file as the input");
  }
  if (!a.piece.empty()) {
    if (SameFile(a.in, 0, a.piece, 1)) return Say(j, a.piece, "is the same file as the input");
    if (check ? SameFile(a.check, 0, a.piece, 1) : SameFile(a.out, 1, a.piece, 1)) {
      return Say(j, a.piece,
                 check ? "is the same file as the one to check" : "is the same file as the output");
    }
  }
  if (!a.dot.empty()) {
    if (SameFile(a.in, 0, a.dot, 1)) return Say(j, a.dot, "is the same file as the input");
    if (check ? SameFile(a.check, 0, a.dot, 1) : SameFile(a.out, 1, a.dot, 1)) {
      return Say(j, a.dot,
                 check ? "is the same file as the one to check" : "is the same file as the output");
    }
    if (!a.piece.empty() && SameFile(a.piece, 1, a.dot, 1)) {
      return Say(j, a.dot, "is the same file as the piece file");
    }
  }
  std::string why;
  if (!a.generate.empty()) {  // no input: the output alone
    j.out.name = a.out;
    if (Opened(j, j.out) != 0) return Fail(j);
    if (Claimed(j) != 0) return 1;
    ProgressSetup(j.prog, a.show, j.env);
    return -1;
  }
  j.in = OpenInput(a.in, why);
  if (j.in < 0) return Say(j, a.in, why);
  if (check) {
    j.check = OpenInput(a.check, why);
    if (j.check < 0) {
      CloseInput(j);
      return Say(j, a.check, why);
    }
  } else {
    j.out.name = a.out;
    if (Opened(j, j.out) != 0) {
      CloseInput(j);
      return Fail(j);
    }
  }
  if (!a.piece.empty()) {
    j.piece.name = a.piece;
    if (Opened(j, j.piece) != 0) {
      AbandonOutput(j.out);
      CloseInput(j);
      CloseCheck(j);
      return Fail(j);
    }
  }
  if (!a.dot.empty()) {
    j.dot.name = a.dot;
    if (Opened(j, j.dot) != 0) {
      AbandonOutput(j.piece);
      AbandonOutput(j.out);
      CloseInput(j);
      CloseCheck(j);
      return Fail(j);
    }
  }
  if (Claimed(j) != 0) return 1;
  ProgressSetup(j.prog, a.show, j.env);
  return -1;
}

void CloseInput(Job& j) {
  if (j.in > 0) close(j.in);
  j.in = -1;
}

int Refuse(Job& j, const std::string& file, const std::string& what) {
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
    if (int err = CommitOutput(j.out, length)) {
      return Say(j, j.out.name, std::string("cannot write: ") + std::strerror(err));
    }
  }
  return 0;
}

}  // namespace common
