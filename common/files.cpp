#include "common/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/progress.h"
#include "common/temp.h"

namespace common {

namespace {

// What the signal guard must do for one output: plain lock-free values, safe
// to read in a handler.
struct Guarded {
  std::atomic<int> way{-1};  // -1: the slot is free
  std::atomic<int> fd{-1};
  std::atomic<off_t> base{0};
  std::atomic<bool> named{false};  // hidden names a temporary that must go
  char hidden[PATH_MAX] = {};
};
Guarded guards[3];  // one for each output of a run

const int kGuarded[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                        SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

std::atomic<bool> stopping{false};
std::atomic<int> busy{0};  // writes under way in other threads

void Stop(int sig) {
  stopping.store(true);
  bool cut = false;
  for (Guarded& g : guards) {
    const int way = g.way.load();
    cut = cut || way == static_cast<int>(Way::kInPlace) || way == static_cast<int>(Way::kAppend);
  }
  // A file about to be cut back waits for the writes under way to it; those
  // are to regular files, and end within moments.
  while (cut && busy.load() != 0) {
    timespec pause{0, 100000};
    nanosleep(&pause, nullptr);
  }
  for (Guarded& g : guards) {
    const int way = g.way.load();
    if (way == static_cast<int>(Way::kInPlace) || way == static_cast<int>(Way::kAppend)) {
      if (ftruncate(g.fd.load(), g.base.load()) != 0) {
        // nothing more can be done on the way out
      }
    } else if (g.named.load()) {
      unlink(g.hidden);
    }
  }
  ProgressErase();
  signal(sig, SIG_DFL);
  raise(sig);
}

Guarded* Slot(int fd) {
  for (Guarded& g : guards) {
    if (g.way.load() >= 0 && g.fd.load() == fd) return &g;
  }
  return nullptr;
}

void Name(int fd, const std::string& hidden) {
  if (Guarded* g = Slot(fd)) {
    std::snprintf(g->hidden, sizeof g->hidden, "%s", hidden.c_str());
    g->named.store(!hidden.empty());
  }
}

// The guard forgets the output written through fd.
void Release(int fd) {
  if (Guarded* g = Slot(fd)) {
    g->named.store(false);
    g->way.store(-1);
  }
}

bool Regular(const struct stat& st) { return S_ISREG(st.st_mode); }

int Install(Output& o);

// The complete temporary takes the output's place: named (an unnamed one is
// linked in under a hidden name first), closed, renamed over the output.
// Should the folder not take it, the answer is copied into the output, which
// was kept open for this. 0 or an errno; on failure the output is empty.
int Replace(Output& o) {
  const int key = o.fd;  // the guard knows the temporary by it
  const int err = Install(o);
  Release(key);
  return err;
}

int Install(Output& o) {
  if (o.way == Way::kTemp) {
    const std::string name = NameTemp(o.fd, o.final);
    if (!name.empty()) {
      o.hidden = name;
      Name(o.fd, name);
    }
  }
  int err = 0;
  if (!o.hidden.empty()) {
    if (close(o.fd) != 0) err = errno;
    o.fd = -1;
    if (err == 0 && rename(o.hidden.c_str(), o.final.c_str()) == 0) {
      close(o.keep);
      o.keep = -1;
      o.hidden.clear();
      return 0;
    }
    if (err == 0) {
      o.fd = open(o.hidden.c_str(), O_RDONLY | O_CLOEXEC);
      if (o.fd < 0) err = errno;
    }
    unlink(o.hidden.c_str());
    o.hidden.clear();
  }
  if (err == 0) err = CopyBytes(o.fd, o.keep, -1);
  if (o.fd >= 0) close(o.fd);
  o.fd = -1;
  if (err != 0 && ftruncate(o.keep, 0) != 0) {
    // the output cannot even be emptied; the failure is reported
  }
  if (close(o.keep) != 0 && err == 0) err = errno;
  o.keep = -1;
  return err;
}

}  // namespace

int OpenInput(const std::string& name, std::string& why) {
  const int fd = name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::string("cannot open: ") + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (fd != 0) close(fd);
    why = std::string("cannot read: ") + std::strerror(EISDIR);
    return -1;
  }
  return fd;
}

bool SameFile(const std::string& a, int aStream, const std::string& b, int bStream) {
  if (a == "-" && b == "-") return aStream == bStream;
  struct stat sa {
  }, sb{};
  const bool ha = a == "-" ? fstat(aStream, &sa) == 0 : stat(a.c_str(), &sa) == 0;
  const bool hb = b == "-" ? fstat(bStream, &sb) == 0 : stat(b.c_str(), &sb) == 0;
  if (ha && hb) {
    return Regular(sa) && Regular(sb) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  if (ha || hb || a == "-" || b == "-") return false;
  // Neither exists yet: the same folder and the same leaf.
  char fa[PATH_MAX], fb[PATH_MAX];
  return realpath(FolderOf(a).c_str(), fa) != nullptr &&
         realpath(FolderOf(b).c_str(), fb) != nullptr && std::strcmp(fa, fb) == 0 &&
         LeafOf(a) == LeafOf(b);
}

int OpenOutput(Output& o) {
  o.base = 0;
  o.seek = false;
  o.way = Way::kStream;
  struct stat st {};
  if (o.name == "-") {
    o.fd = 1;
    if (fstat(1, &st) != 0) return errno;
    if (Regular(st)) {
      const int flags = fcntl(1, F_GETFL);
      if (flags >= 0 && (flags & O_APPEND) != 0) {
        o.way = Way::kAppend;
        o.base = st.st_size;
      } else {
        o.way = Way::kInPlace;
        const off_t at = lseek(1, 0, SEEK_CUR);
        o.base = at > 0 ? at : 0;
        o.seek = true;
      }
    }
    return 0;
  }
  const int fd = open(o.name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  o.fd = fd;
  if (fstat(fd, &st) != 0 || !Regular(st)) return 0;  // a FIFO, a terminal, a device
  o.way = Way::kInPlace;
  o.seek = true;
  char real[PATH_MAX];
  if (st.st_nlink != 1 || realpath(o.name.c_str(), real) == nullptr) return 0;
  o.final = real;
  std::string hidden;
  const int tmp = TempBeside(o.final, st, hidden);
  if (tmp < 0) return 0;
  o.hidden = hidden;
  o.keep = fd;
  o.fd = tmp;
  o.way = hidden.empty() ? Way::kTemp : Way::kNamedTemp;
  return 0;
}

int CommitOutput(Output& o, off_t length) {
  int err = 0;
  if (o.way != Way::kTemp && o.way != Way::kNamedTemp) Unguard(o);
  switch (o.way) {
    case Way::kStream:
      if (o.name != "-" && close(o.fd) != 0) err = errno;
      break;
    case Way::kAppend:
    case Way::kInPlace:
      if (o.name == "-") {
        if (o.way == Way::kInPlace) lseek(1, o.base + length, SEEK_SET);
      } else if (close(o.fd) != 0) {
        err = errno;
        if (truncate(o.name.c_str(), o.base) != 0) {
          // nothing more can be done; the failure is reported
        }
      }
      break;
    case Way::kTemp:
    case Way::kNamedTemp:
      err = Replace(o);
      break;
  }
  o.fd = -1;
  return err;
}

void AbandonOutput(Output& o) {
  if (o.fd < 0) return;
  switch (o.way) {
    case Way::kStream:
      break;
    case Way::kAppend:
    case Way::kInPlace:
      if (ftruncate(o.fd, o.base) != 0) {
        // nothing more can be done; the failure is reported
      }
      break;
    case Way::kTemp:
    case Way::kNamedTemp:
      if (!o.hidden.empty()) unlink(o.hidden.c_str());
      o.hidden.clear();
      close(o.keep);
      o.keep = -1;
      break;
  }
  Unguard(o);
  if (o.name != "-") close(o.fd);
  o.fd = -1;
}

void Guard(const Output& o) {
  static bool set = false;
  if (!set) {
    set = true;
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
  for (Guarded& g : guards) {
    if (g.way.load() >= 0) continue;
    g.fd.store(o.fd);
    g.base.store(o.base);
    std::snprintf(g.hidden, sizeof g.hidden, "%s", o.hidden.c_str());
    g.named.store(!o.hidden.empty());
    g.way.store(static_cast<int>(o.way));
    return;
  }
}

void Unguard(const Output& o) { Release(o.fd); }

sigset_t GuardedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kGuarded) sigaddset(&set, sig);
  return set;
}

std::thread Spawn(std::function<void()> f) {
  sigset_t block = GuardedSignals(), was;
  pthread_sigmask(SIG_BLOCK, &block, &was);
  std::thread t;
  try {
    t = std::thread(std::move(f));
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  return t;
}

bool EnterWrite() {
  busy.fetch_add(1);
  if (!stopping.load()) return true;
  busy.fetch_sub(1);
  return false;
}

void LeaveWrite() { busy.fetch_sub(1); }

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

}  // namespace common
