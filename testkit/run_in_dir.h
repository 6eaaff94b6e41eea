// Runs a built program in a fresh temporary folder and collects what it left;
// checks rows of end-to-end case tables. Start is the one way the tests start
// a process.
// Needs: the built programs (TREES_QUELLAR_BIN, TREES_TULM_BIN), a shell.
// Time: the program's run. Memory: what it leaves, read back.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// How a process is started: in folder, every signal at its default and none
// blocked. A stream named "" is inherited; others are opened in folder.
struct Launch {
  std::string folder = ".";
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string in = "/dev/null";
  std::string out;  // opened with outFlags
  int outFlags = O_WRONLY | O_CREAT | O_TRUNC;
  std::string err;               // opened for writing and truncated
  bool session = false;          // a session of its own, so that a terminal named as err is its own
  bool lean = false;             // 1 GB of address space and stacks of 2 GB: no second thread fits
  std::vector<std::string> env;  // "NAME=value", besides the environment inherited
};

// Starts l; the process id, or -1.
inline pid_t Start(const Launch& l) {
  std::vector<char*> argv, envp;
  for (const std::string& a : l.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (const std::string& e : l.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (l.session) setsid();
  if (chdir(l.folder.c_str()) != 0) _exit(126);
  auto put = [](const std::string& path, int flags, int fd) {
    if (path.empty()) return;
    const int got = open(path.c_str(), flags, 0644);
    if (got < 0 || dup2(got, fd) < 0) _exit(126);
    if (got != fd) close(got);
  };
  put(l.in, O_RDONLY, 0);
  put(l.out, l.outFlags, 1);
  put(l.err, O_WRONLY | O_CREAT | O_TRUNC, 2);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < 32; ++sig) signal(sig, SIG_DFL);
  if (l.lean) {
    rlimit stack{}, as{};
    getrlimit(RLIMIT_STACK, &stack);
    getrlimit(RLIMIT_AS, &as);
    stack.rlim_cur = 2000000000;
    as.rlim_cur = 1000000000;
    if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &as) != 0) _exit(126);
  }
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Waits for pid to end; its wait status.
inline int Wait(pid_t pid) {
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Runs shell text in folder with the streams inherited; its wait status.
inline int Shell(const std::string& folder, const std::string& text) {
  Launch l;
  l.folder = folder;
  l.argv = {"/bin/sh", "-c", text};
  l.in.clear();
  return Wait(Start(l));
}

// The size of the file at path; -1 when there is none.
inline off_t Size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Bytes a running process has written so far, all its threads (wchar in
// /proc/PID/io); -1 when it cannot be read.
inline long long Wrote(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long v = -1;
  while (f >> key >> v) {
    if (key == "wchar:") return v;
  }
  return -1;
}

struct Outcome {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/treesXXXXXX";
    path_ = mkdtemp(&tmpl[0]) != nullptr ? tmpl : "";
  }
  ~TempDir() {
    if (!path_.empty()) Shell("/", "rm -rf '" + path_ + "'");
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(file(name), std::ios::binary) << text;
  }
  // Contents of a file, or "<missing>" when it does not exist.
  std::string read(const std::string& name) const {
    std::ifstream f(file(name), std::ios::binary);
    if (!f) return "<missing>";
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Runs shell text inside the folder (to set up links, folders, limits).
  void shell(const std::string& text) const { Shell(path_, text); }

  // Runs program inside the folder; prefix is shell text run before it in the
  // same shell (for example "ulimit -s 256;"), args its arguments, input the
  // file its standard input reads.
  Outcome run(const std::string& program, const std::string& prefix = "",
              const std::string& args = "", const std::string& input = "/dev/null") const {
    Launch l;
    l.folder = path_;
    l.argv = {"/bin/sh", "-c", prefix + " exec '" + program + "' " + args};
    l.in = input;
    l.out = ".stdout";
    l.err = ".stderr";
    const int raw = Wait(Start(l));
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read(".stdout");
    r.err = read(".stderr");
    return r;
  }

 private:
  std::string path_;
};

// The names in a folder, but for the run's own captures.
inline std::set<std::string> Names(const TempDir& d) {
  std::set<std::string> names;
  if (DIR* dir = opendir(d.path().c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string s = e->d_name;
      if (s != "." && s != ".." && s != ".stdout" && s != ".stderr") names.insert(s);
    }
    closedir(dir);
  }
  return names;
}

// Built with sanitizers, which reserve more address space than ulimit -v
// limits leave: tests of such limits skip themselves, saying this.
#ifdef TREES_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
const char* const kNoLimits = "the sanitizers need more address space than ulimit -v leaves";

// A built program under test and its two default file names.
struct Binary {
  const char* bin;
  const char* in;
  const char* out;
};

// One row of a table of end-to-end cases.
struct Case {
  const char* name;
  std::string in;   // the input file, or kNoInput for none at all
  std::string out;  // the output file expected, or the line expected on standard error
};

const char* const kNoInput = "<none>";

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
inline std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// A good run in a folder holding c's input and a stale output file: nothing
// printed, status 0, the output file as c says.
inline void ExpectAnswer(const Binary& p, const Case& c) {
  TempDir d;
  d.write(p.in, c.in);
  d.write(p.out, "stale\n");
  Outcome r = d.run(p.bin);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(d.read(p.out), c.out);
}

// A failed run of p in folder d (prefix as for TempDir::run): status 1,
// nothing on standard output, the one line err on standard error.
inline void ExpectFailure(const TempDir& d, const Binary& p, const std::string& err,
                          const std::string& prefix = "") {
  Outcome r = d.run(p.bin, prefix);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, err + "\n");
}

// A refusal: c's line on standard error, status 1, and an output file that
// is empty, or untouched when there is no input (the run never started).
inline void ExpectRefusal(const Binary& p, const Case& c) {
  TempDir d;
  if (c.in != kNoInput) d.write(p.in, c.in);
  d.write(p.out, "stale\n");
  ExpectFailure(d, p, c.out);
  EXPECT_EQ(d.read(p.out), c.in == kNoInput ? "stale\n" : "");
}
