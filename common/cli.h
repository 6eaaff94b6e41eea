// What both programs do alike at their edges: the command line, opening the
// two files, and leaving no torn answer when a run fails or is killed.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

// prog [-h | --help] [--version] [--] [INPUT [OUTPUT]]
struct Args {
  enum What { kRun, kHelp, kVersion, kUsage } what = kRun;
  std::string in, out;  // the names given, or the defaults; "-" for the standard streams
  std::string why;      // for kUsage: what is wrong
};
Args Parse(int argc, char** argv, const char* in, const char* out);

// The usage line, "usage: prog [-h] [--version] [INPUT [OUTPUT]]".
std::string Usage(const char* prog);

// The input, "-" for standard input; nullptr with errno set when it cannot be opened.
std::FILE* OpenInput(const std::string& name);

// Refuses an output that is the input itself (the same regular file under any
// name, or standard input or output as that file): a reason, or "".
std::string SameFile(const std::string& in, const std::string& out);

// The output: name created or emptied, or standard output for "-", whose
// answer starts where it stands (base). -1 with errno set on failure.
int OpenOutput(const std::string& name, off_t& base);

// From now on SIGINT, SIGTERM and SIGHUP (unless ignored from the start) empty
// the output (truncate fd back to base) before ending the run by the same
// signal; SIGPIPE and SIGXFSZ are ignored, so that a write to a closed pipe or
// past the file-size limit fails as a write and is reported.
void Guard(int fd, off_t base);
// The output is complete, or given up: signals take their plain course again.
void Release();
// Around each write done by a thread other than the one that set the guard:
// Enter() returns false once a signal is emptying the output, and then
// nothing may be written.
bool Enter();
void Leave();
// Blocks the guarded signals in the calling thread (for a writer thread, so
// that the guard runs on the main thread and can wait for the write).
void Shield();

// Empties the output after a failure (a no-op for pipes and terminals).
void Empty(int fd, off_t base);

// Writes all of s; 0, or the errno of the failure.
int WriteAll(int fd, const char* s, std::size_t len);

// One run of a program: its name, its command line and its two files.
struct Run {
  const char* prog = nullptr;
  Args args;
  std::FILE* in = nullptr;  // the input, once open
  int fd = -1;              // the output, once open
  off_t base = 0;           // where the answer starts in it
};

// Parses the command line into r and answers -h, --version and usage errors
// (help is the text for -h); refuses the input as output; creates or empties
// the output and guards it; opens the input. Returns -1 when the run goes on,
// else the exit status to end with.
int Begin(Run& r, int argc, char** argv, const char* help, const char* in, const char* out);

// "prog: file: what" on standard error; returns 1.
int Say(const Run& r, const std::string& file, const std::string& what);

// A refusal or a failure once the output is open: empties and closes it,
// closes the input, says why. Returns 1.
int Refuse(Run& r, const std::string& file, const std::string& what);

// Closes the input once it is read.
void Done(Run& r);

// The answer is written: releases the guard and closes the output. Returns
// 0, or 1 when closing fails (then reported, and a regular file emptied).
int Finish(Run& r);
