#include "common/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace common {

namespace {

Args Parse(int argc, char** argv, const char* in, const char* out, bool table) {
  Args a;
  a.in = in;
  a.out = out;
  int names = 0;
  bool help = false, version = false, options = true;
  auto bad = [&](const std::string& why) {
    if (a.why.empty()) a.why = why;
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
      } else if (table && s == "--no-table") {
        a.noTable = true;
      } else if (table && (s == "--piece" || s.compare(0, 8, "--piece=") == 0)) {
        std::string file = s.size() > 8 ? s.substr(8) : "";
        if (s == "--piece") {
          if (i + 1 < argc) file = argv[++i];
        }
        if (file.empty()) bad("option --piece needs a FILE");
        a.piece = file;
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
  a.what = !a.why.empty() ? Args::kUsage
           : help         ? Args::kHelp
           : version      ? Args::kVersion
                          : Args::kRun;
  return a;
}

std::string Usage(const char* prog, bool table) {
  return std::string("usage: ") + prog + " [-h] [--version] [-q | --progress]" +
         (table ? " [--no-table] [--piece=FILE]" : "") + " [INPUT [OUTPUT]]";
}

// "prog: file: what" on standard error; returns 1.
int Say(const Job& j, const std::string& file, const std::string& what) {
  std::fprintf(stderr, "%s: %s: %s\n", j.prog, file.c_str(), what.c_str());
  return 1;
}

// Help or version text on standard output; 0, or 1 when it cannot be written.
int Print(const Job& j, const std::string& text) {
  int err = WriteAll(1, text.data(), text.size());
  if (err == 0) return 0;
  return Say(j, "-", std::string("cannot write: ") + std::strerror(err));
}

int Opened(Job& j, Output& o) {
  if (int err = OpenOutput(o)) {
    return Say(j, o.name, std::string("cannot open for writing: ") + std::strerror(err));
  }
  Guard(o);
  return 0;
}

}  // namespace

int Begin(Job& j, int argc, char** argv, const char* help, const char* in, const char* out,
          bool table) {
  j.args = Parse(argc, argv, in, out, table);
  const Args& a = j.args;
  switch (a.what) {
    case Args::kHelp:
      return Print(j, help);
    case Args::kVersion:
      return Print(j, std::string(j.prog) + " " + TREES_VERSION + "\n");
    case Args::kUsage:
      std::fprintf(stderr, "%s: %s; %s\n", j.prog, a.why.c_str(), Usage(j.prog, table).c_str());
      return 2;
    case Args::kRun:
      break;
  }
  if (SameFile(a.in, 0, a.out, 1)) return Say(j, a.out, "is the same file as the input");
  if (!a.piece.empty()) {
    if (SameFile(a.in, 0, a.piece, 1)) return Say(j, a.piece, "is the same file as the input");
    if (SameFile(a.out, 1, a.piece, 1)) return Say(j, a.piece, "is the same file as the output");
  }
  std::string why;
  j.in = OpenInput(a.in, why);
  if (j.in == nullptr) return Say(j, a.in, why);
  j.out.name = a.out;
  if (Opened(j, j.out) != 0) {
    CloseInput(j);
    return 1;
  }
  if (!a.piece.empty()) {
    j.piece.name = a.piece;
    if (Opened(j, j.piece) != 0) {
      AbandonOutput(j.out);
      CloseInput(j);
      return 1;
    }
  }
  ProgressSetup(j.prog, a.show, j.env);
  return -1;
}

void CloseInput(Job& j) {
  if (j.in != nullptr && j.in != stdin) std::fclose(j.in);
  j.in = nullptr;
}

int Refuse(Job& j, const std::string& file, const std::string& what) {
  ProgressErase();
  CloseInput(j);
  AbandonOutput(j.piece);
  AbandonOutput(j.out);
  return Say(j, file, what);
}

int Finish(Job& j, off_t length, off_t pieceLength) {
  ProgressEnd();
  CloseInput(j);
  if (j.piece.fd >= 0) {
    if (int err = CommitOutput(j.piece, pieceLength)) {
      AbandonOutput(j.out);
      return Say(j, j.piece.name, std::string("cannot write: ") + std::strerror(err));
    }
  }
  if (int err = CommitOutput(j.out, length)) {
    return Say(j, j.out.name, std::string("cannot write: ") + std::strerror(err));
  }
  return 0;
}

}  // namespace common
