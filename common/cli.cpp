// The command line, the files and the signals of both programs. Standard C
// library and POSIX only. Backed by tests/cli_e2e_test.cpp (the command lines
// of both programs, end to end) and tests/common_test.cpp.
#include "cli.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

Args Parse(int argc, char** argv, const char* in, const char* out) {
  Args a;
  a.in = in;
  a.out = out;
  int names = 0;
  bool help = false, version = false, options = true;
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    if (options && s == "--") {
      options = false;
    } else if (options && s.size() > 1 && s[0] == '-') {
      if (s == "-h" || s == "--help") {
        help = true;
      } else if (s == "--version") {
        version = true;
      } else if (a.why.empty()) {
        a.why = "unknown option " + s;
      }
    } else if (++names == 1) {
      a.in = s;
    } else if (names == 2) {
      a.out = s;
    } else if (a.why.empty()) {
      a.why = "more than two file names";
    }
  }
  a.what = !a.why.empty() ? Args::kUsage
           : help         ? Args::kHelp
           : version      ? Args::kVersion
                          : Args::kRun;
  return a;
}

std::string Usage(const char* prog) {
  return std::string("usage: ") + prog + " [-h] [--version] [INPUT [OUTPUT]]";
}

std::FILE* OpenInput(const std::string& name) {
  if (name == "-") return stdin;
  return std::fopen(name.c_str(), "r");
}

namespace {

bool Regular(const struct stat& st) { return S_ISREG(st.st_mode); }

bool Same(const struct stat& a, const struct stat& b) {
  return Regular(a) && Regular(b) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a name stands for: the file, or a standard stream for "-".
bool Look(const std::string& name, int stream, struct stat& st) {
  return name == "-" ? fstat(stream, &st) == 0 : stat(name.c_str(), &st) == 0;
}

}  // namespace

std::string SameFile(const std::string& in, const std::string& out) {
  struct stat a {
  }, b{};
  if (!Look(in, 0, a) || !Look(out, 1, b) || !Same(a, b)) return "";
  return "is the same file as the input";
}

int OpenOutput(const std::string& name, off_t& base) {
  base = 0;
  if (name == "-") {
    off_t at = lseek(1, 0, SEEK_CUR);
    if (at > 0) base = at;
    return 1;
  }
  return open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

namespace {

// The state the handler reads: plain lock-free atomics, safe in a handler.
std::atomic<int> guardFd{-1};
std::atomic<off_t> guardBase{0};
std::atomic<bool> stopping{false};
std::atomic<int> busy{0};  // writes under way in other threads

const int kGuarded[] = {SIGINT, SIGTERM, SIGHUP};

void Stop(int sig) {
  stopping.store(true);
  while (busy.load() != 0) {  // a write in another thread ends within moments
    timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
  }
  int fd = guardFd.exchange(-1);
  if (fd >= 0 && ftruncate(fd, guardBase.load()) != 0) {
    // not a regular file: there is nothing to empty
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void Guard(int fd, off_t base) {
  guardBase.store(base);
  guardFd.store(fd);
  struct sigaction sa {};
  sa.sa_handler = Stop;
  sigemptyset(&sa.sa_mask);
  for (int sig : kGuarded) sigaddset(&sa.sa_mask, sig);
  for (int sig : kGuarded) {
    // A signal ignored from the start (nohup, a background job) stays ignored.
    struct sigaction was {};
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void Release() { guardFd.store(-1); }

bool Enter() {
  busy.fetch_add(1);
  if (!stopping.load()) return true;
  busy.fetch_sub(1);
  return false;
}

void Leave() { busy.fetch_sub(1); }

void Shield() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kGuarded) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void Empty(int fd, off_t base) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, base) != 0) {
    // nothing more can be done; the failure is reported already
  }
}

int WriteAll(int fd, const char* s, std::size_t len) {
  while (len > 0) {
    ssize_t got = write(fd, s, len);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    s += got;
    len -= static_cast<std::size_t>(got);
  }
  return 0;
}

int Say(const Run& r, const std::string& file, const std::string& what) {
  std::fprintf(stderr, "%s: %s: %s\n", r.prog, file.c_str(), what.c_str());
  return 1;
}

int Begin(Run& r, int argc, char** argv, const char* help, const char* in, const char* out) {
  r.args = Parse(argc, argv, in, out);
  switch (r.args.what) {
    case Args::kHelp:
      return std::fputs(help, stdout) < 0 ? 1 : 0;
    case Args::kVersion:
      return std::printf("%s %s\n", r.prog, TREES_VERSION) < 0 ? 1 : 0;
    case Args::kUsage:
      std::fprintf(stderr, "%s: %s; %s\n", r.prog, r.args.why.c_str(), Usage(r.prog).c_str());
      return 2;
    case Args::kRun:
      break;
  }
  std::string same = SameFile(r.args.in, r.args.out);
  if (!same.empty()) return Say(r, r.args.out, same);
  r.fd = OpenOutput(r.args.out, r.base);
  if (r.fd < 0)
    return Say(r, r.args.out, std::string("cannot open for writing: ") + std::strerror(errno));
  Guard(r.fd, r.base);
  r.in = OpenInput(r.args.in);
  if (r.in == nullptr)
    return Refuse(r, r.args.in, std::string("cannot open: ") + std::strerror(errno));
  return -1;
}

void Done(Run& r) {
  if (r.in != nullptr && r.in != stdin) std::fclose(r.in);
  r.in = nullptr;
}

int Refuse(Run& r, const std::string& file, const std::string& what) {
  Done(r);
  Empty(r.fd, r.base);
  Release();
  close(r.fd);
  return Say(r, file, what);
}

int Finish(Run& r) {
  Done(r);
  struct stat st {};
  bool regular = fstat(r.fd, &st) == 0 && S_ISREG(st.st_mode);
  Release();
  if (close(r.fd) == 0) return 0;
  int err = errno;
  // No answer that may not have reached the file is left for one.
  if (regular && r.args.out != "-" && truncate(r.args.out.c_str(), r.base) != 0) {
    // nothing more can be done; the failure is reported below
  }
  return Say(r, r.args.out, std::string("cannot write: ") + std::strerror(err));
}
