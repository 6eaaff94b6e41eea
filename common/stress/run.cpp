// COMMAND's runs (run.h): the clone that execs it, the waits, the groups
// ended, the folders made and removed.
// Needs: StartRuns before the runs, and what run.h needs.
// Time: a clone, an exec and a wait a run, plus its folder made and
// removed. Memory: the clone's stack a Runner; the answer read, up to the
// bound. Threads: any number, each with its own Runner.
#include "common/stress/run.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/progress.h"

namespace common {

namespace {

constexpr std::size_t kStack = 64 << 10;  // the clone's stack, until it execs
constexpr std::size_t kErrors = 4096;     // bytes of standard error kept
constexpr double kGiveUp = 1.0;           // seconds past SIGKILL before a group is let go
constexpr double kRecheck = 0.01;         // seconds between looks at a group SIGKILLed

const int kCaught[] = {SIGINT, SIGTERM, SIGHUP};


// The search's own state, shared by its threads and its signal handler.
struct Search {
  std::string folder;                 // the temporary folder every run's folder is made in
  int root = -1;                      // it, open
  int wake = -1;                      // an eventfd, written when a signal stops the search
  std::atomic<int> stopped{0};        // that signal (lock-free: safe in the handler)
  std::atomic<unsigned long> runs{0};  // run folders made, for their names
  struct sigaction was[3];            // the caught signals' dispositions before
  bool caught[3] = {false, false, false};
  int reset[NSIG];  // signals COMMAND must have back at their default
  int resets = 0;
  rlim_t hardFile = RLIM_INFINITY, hardSpace = RLIM_INFINITY;  // this process's hard limits
} search;
static_assert(std::atomic<int>::is_always_lock_free, "the handler may store the signal");

void StopSearch(int sig) {
  const int saved = errno;
  int none = 0;
  search.stopped.compare_exchange_strong(none, sig);
  const std::uint64_t one = 1;
  if (write(search.wake, &one, sizeof one) < 0) {
    // already readable
  }
  errno = saved;
}

// What the clone that becomes COMMAND needs, prepared before it starts:
// it shares this process's memory until it execs, so it only makes calls.
struct Exec {
  const Command* c = nullptr;
  rlimit file{}, space{}, core{};
  bool limitSpace = false;
  int dir = -1, in = -1, out = -1, err = -1;
  int failed = 0;      // the errno of what failed, set by the clone
  bool exec = false;   // and it was the exec
  pid_t parent = 0;    // this process
};

[[noreturn]] void ExitFailed(Exec* k, bool exec) {
  k->failed = errno;
  k->exec = exec;
  _exit(127);
}

int Become(void* arg) {
  Exec* k = static_cast<Exec*>(arg);
  // Should this process end, even by SIGKILL, so does COMMAND.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != k->parent || setsid() < 0 || setrlimit(RLIMIT_FSIZE, &k->file) != 0 ||
      setrlimit(RLIMIT_CORE, &k->core) != 0 ||
      (k->limitSpace && setrlimit(RLIMIT_AS, &k->space) != 0) || fchdir(k->dir) != 0 ||
      dup2(k->in, 0) < 0 || dup2(k->out, 1) < 0 || dup2(k->err, 2) < 0) {
    ExitFailed(k, false);
  }
  syscall(SYS_close_range, 3U, ~0U, 0U);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int i = 0; i < search.resets; ++i) sigaction(search.reset[i], &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(k->c->path.c_str(), k->c->argv.data(), k->c->env.data());
  ExitFailed(k, true);
}

}  // namespace

void RemoveTree(int parent, const char* name) {
  if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) return;
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES && fchmodat(parent, name, 0700, 0) == 0) {
    fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) return;
  struct stat st {};
  if (fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, 0700);
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return;
  }
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    RemoveTree(fd, e->d_name);
  }
  closedir(d);
  unlinkat(parent, name, AT_REMOVEDIR);
}

namespace {

// Up to most bytes of fd from its start.
std::string FileStart(int fd, std::int64_t most) {
  std::string s;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return s;
  const std::int64_t len = st.st_size < most ? st.st_size : most;
  s.resize(static_cast<std::size_t>(len));
  std::size_t got = 0;
  while (got < s.size()) {
    const ssize_t k = pread(fd, &s[got], s.size() - got, static_cast<off_t>(got));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    got += static_cast<std::size_t>(k);
  }
  s.resize(got);
  return s;
}

// Reaps the members of d's group that are this process's children and have
// ended, sends SIGKILL once its grace is out; true when nothing of it is left
// (or only what this process cannot reap, a while after SIGKILL).
bool Gone(Dying& d, double now) {
  for (;;) {
    siginfo_t si{};
    if (waitid(P_PGID, static_cast<id_t>(d.group), &si, WEXITED | WNOHANG) != 0 || si.si_pid == 0) {
      break;
    }
  }
  if (kill(-d.group, 0) != 0) return true;
  if (now < d.deadline) return false;
  if (d.killed) return true;
  kill(-d.group, SIGKILL);
  d.killed = true;
  d.deadline = now + kGiveUp;
  return false;
}

// Looks at every dying group of r; the next time one needs a look (or a huge time).
double Tend(Runner& r, double now) {
  double next = 1e300;
  std::size_t keep = 0;
  for (std::size_t i = 0; i < r.dying.size(); ++i) {
    Dying& d = r.dying[i];
    if (Gone(d, now)) {
      RemoveTree(search.root, d.folder.c_str());
      continue;
    }
    next = std::fmin(next, d.killed ? now + kRecheck : d.deadline);
    if (keep != i) r.dying[keep] = std::move(d);
    ++keep;
  }
  r.dying.resize(keep);
  return next;
}

// Waits up to seconds for pidfd to be readable (the leader ended), waking
// for a stop when stop is set and for r's dying groups; true when it ended.
bool AwaitEnd(Runner& r, int pidfd, double until, bool stop) {
  for (;;) {
    const double now = Clock();
    const double next = std::fmin(until, Tend(r, now));
    const double wait = next - now;
    const int ms = wait <= 0 ? 0 : wait > 1e6 ? 1000000000 : static_cast<int>(std::ceil(wait * 1000));
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {search.wake, POLLIN, 0}};
    const int rc = poll(fds, stop ? 2 : 1, ms);
    if (rc > 0 && fds[0].revents != 0) return true;
    if (stop && search.stopped.load() != 0) return false;
    if (Clock() >= until) return false;
  }
}

}  // namespace

int Stopped() { return search.stopped.load(); }

std::string FindCommand(Command& c, const std::vector<std::string>& words, char* const* env,
                        const std::string& folder) {
  c.words = words;
  c.path.clear();
  if (words.empty() || words[0].empty()) return "no COMMAND after --";
  const std::string& w = words[0];
  auto whole = [&](std::string p) {
    while (p.compare(0, 2, "./") == 0) p.erase(0, 2);
    return p[0] == '/' ? p : folder + "/" + p;
  };
  int err = ENOENT;
  if (w.find('/') != std::string::npos) {
    c.path = whole(w);
  } else {
    std::string path = "/bin:/usr/bin";  // execvp's default
    for (char* const* e = env; e != nullptr && *e != nullptr; ++e) {
      if (std::strncmp(*e, "PATH=", 5) == 0) path = *e + 5;
    }
    std::size_t at = 0;
    for (;;) {
      const std::size_t end = path.find(':', at);
      std::string dir = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
      const std::string p = whole((dir.empty() ? "." : dir) + "/" + w);
      struct stat st {};
      if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (access(p.c_str(), X_OK) == 0) {
          c.path = p;
          break;
        }
        err = EACCES;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (c.path.empty()) return err == EACCES ? "is not executable" : "not found on PATH";
  }
  struct stat st {};
  if (stat(c.path.c_str(), &st) != 0) return errno == ENOENT ? "not found" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode) || access(c.path.c_str(), X_OK) != 0) return "is not executable";
  c.argv.clear();
  for (const std::string& s : c.words) c.argv.push_back(const_cast<char*>(s.c_str()));
  c.argv.push_back(nullptr);
  c.given.clear();
  for (char* const* e = env; e != nullptr && *e != nullptr; ++e) c.given.push_back(*e);
  c.env.clear();
  for (std::string& e : c.given) c.env.push_back(&e[0]);
  c.env.push_back(nullptr);
  return "";
}

std::string StartRuns(const char* prog, char** env) {
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) < 0) return "cannot open /dev/null";
  }
  // Runs make and remove a folder and a few files each: in memory, unless
  // the user names another place.
  struct statfs fs {};
  std::string tmp = statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
                            access("/dev/shm", W_OK | X_OK) == 0
                        ? "/dev/shm"
                        : "/tmp";
  for (char** e = env; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "TMPDIR=", 7) == 0 && (*e)[7] != '\0') tmp = *e + 7;
  }
  std::string name = tmp + "/" + prog + "-stress.XXXXXX";
  if (mkdtemp(&name[0]) == nullptr) {
    return "cannot make a temporary folder in " + tmp + ": " + std::strerror(errno);
  }
  search.folder = name;
  search.root = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  search.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (search.root < 0 || search.wake < 0) {
    const std::string why = std::strerror(errno);
    rmdir(name.c_str());
    return "cannot start: " + why;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  rlimit lim{};
  if (getrlimit(RLIMIT_FSIZE, &lim) == 0) search.hardFile = lim.rlim_max;
  if (getrlimit(RLIMIT_AS, &lim) == 0) search.hardSpace = lim.rlim_max;
  for (int i = 0; i < 3; ++i) {
    struct sigaction sa {};
    sa.sa_handler = StopSearch;
    sigemptyset(&sa.sa_mask);
    if (sigaction(kCaught[i], nullptr, &search.was[i]) == 0 && search.was[i].sa_handler != SIG_IGN) {
      search.caught[i] = sigaction(kCaught[i], &sa, nullptr) == 0;
    }
  }
  // Runs are waited for: their ends must not be reaped unseen.
  struct sigaction chld {};
  if (sigaction(SIGCHLD, nullptr, &chld) == 0 && chld.sa_handler == SIG_IGN) signal(SIGCHLD, SIG_DFL);
  search.resets = 0;
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction sa {};
    if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &sa) != 0) continue;
    if (sa.sa_handler != SIG_DFL) search.reset[search.resets++] = sig;
  }
  return "";
}

namespace {

// k made ready for COMMAND's clone: its limits, the run's folder (under the
// search's), the input written there under name, its standard output and
// error as unnamed files. 0, or the errno of what failed.
int PrepareExec(Exec& k, const Command& c, const RunLimits& limits, const std::string& folder,
                const char* name, const std::string& input) {
  k.c = &c;
  k.parent = getpid();
  const rlim_t bound = static_cast<rlim_t>(limits.bound);
  k.file.rlim_cur = k.file.rlim_max = bound < search.hardFile ? bound : search.hardFile;
  k.limitSpace = limits.memory > 0;
  const rlim_t space = static_cast<rlim_t>(limits.memory);
  k.space.rlim_cur = k.space.rlim_max = space < search.hardSpace ? space : search.hardSpace;
  if (mkdirat(search.root, folder.c_str(), 0700) != 0 ||
      (k.dir = openat(search.root, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0 ||
      (k.in = openat(k.dir, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644)) < 0 ||
      (k.out = memfd_create("stdout", MFD_CLOEXEC)) < 0 ||
      (k.err = memfd_create("stderr", MFD_CLOEXEC)) < 0) {
    return errno;
  }
  for (std::size_t put = 0; put < input.size();) {
    const ssize_t w = write(k.in, input.data() + put, input.size() - put);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    put += static_cast<std::size_t>(w);
  }
  return lseek(k.in, 0, SEEK_SET) != 0 ? errno : 0;
}

// The clone that becomes COMMAND, started with every signal blocked in this
// thread meanwhile (the clone resets its own): its pid and pidfd, or -1
// with failed set.
pid_t CloneCommand(Runner& r, Exec& k, int& pidfd, int& failed) {
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  const pid_t pid = clone(Become, r.stack.data() + r.stack.size(),
                          CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &k, &pidfd);
  const int cloned = errno;
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  if (pid < 0) failed = cloned;
  return pid;
}

// Waits for COMMAND's leader to end, ending its group (SIGTERM, then
// SIGKILL after the grace) at the time-out or when the search stops, and
// reaps it: its time, how it ended, whether it was late or stopped.
void AwaitCommand(Runner& r, pid_t pid, int pidfd, const RunLimits& limits, double start, Ran& ran) {
  const bool ended = AwaitEnd(r, pidfd, start + limits.timeout, true);
  ran.seconds = Clock() - start;
  if (!ended) {
    ran.stopped = search.stopped.load() != 0;
    ran.late = !ran.stopped;
    kill(-pid, SIGTERM);
    if (!AwaitEnd(r, pidfd, Clock() + limits.grace, false)) {
      kill(-pid, SIGKILL);
      AwaitEnd(r, pidfd, 1e300, false);
    }
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  close(pidfd);
  if (WIFEXITED(st)) ran.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) ran.signal = WTERMSIG(st);
}

// What COMMAND left: the default output file's bytes if it made one, else
// its standard output's, up to the bound, and the first bytes of its
// standard error.
void ReadLeft(const Exec& k, const char* output, const RunLimits& limits, Ran& ran) {
  const int fd = openat(k.dir, output, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ran.answer = FileStart(fd, limits.bound);
    close(fd);
  } else if (errno == ENOENT) {
    ran.answer = FileStart(k.out, limits.bound);
  }
  ran.endless = static_cast<std::int64_t>(ran.answer.size()) >= limits.bound || ran.signal == SIGXFSZ;
  ran.errors = FileStart(k.err, kErrors);
}

}  // namespace

Ran RunOnce(Runner& r, const Command& c, const RunLimits& limits, const char* name,
            const std::string& input, const char* output) {
  Ran ran;
  if (search.stopped.load() != 0) {
    ran.stopped = true;
    return ran;
  }
  if (r.stack.empty()) r.stack.resize(kStack);
  const std::string folder = std::to_string(search.runs.fetch_add(1));
  Exec k;
  ran.failed = PrepareExec(k, c, limits, folder, name, input);
  pid_t pid = -1;
  int pidfd = -1;
  if (ran.failed == 0) pid = CloneCommand(r, k, pidfd, ran.failed);
  const double start = Clock();
  if (k.in >= 0) close(k.in);
  if (pid > 0) {
    AwaitCommand(r, pid, pidfd, limits, start, ran);
    if (k.failed != 0) {
      ran.failed = k.failed;
      ran.exec = k.exec;
    }
    // The members left, if any, are sent SIGTERM now and finished later.
    if (kill(-pid, SIGTERM) == 0) {
      Dying d;
      d.group = pid;
      d.deadline = Clock() + limits.grace;
      d.folder = folder;
      r.dying.push_back(d);
    }
    ReadLeft(k, output, limits, ran);
  }
  for (int fd : {k.dir, k.out, k.err}) {
    if (fd >= 0) close(fd);
  }
  if (r.dying.empty() || r.dying.back().folder != folder) RemoveTree(search.root, folder.c_str());
  return ran;
}

void EndRuns(Runner& r) {
  while (!r.dying.empty()) {
    const double now = Clock();
    const double next = Tend(r, now);
    if (r.dying.empty()) break;
    const double wait = next - now;
    if (wait > 0) {
      timespec ts{};
      ts.tv_sec = static_cast<time_t>(wait);
      ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
      nanosleep(&ts, nullptr);
    }
  }
}

int FinishRuns() {
  if (search.root >= 0) {
    close(search.root);
    search.root = -1;
    RemoveTree(AT_FDCWD, search.folder.c_str());
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  for (int i = 0; i < 3; ++i) {
    if (search.caught[i]) sigaction(kCaught[i], &search.was[i], nullptr);
    search.caught[i] = false;
  }
  return search.stopped.load();
}

}  // namespace common
