// The outputs of a run (files.h).
// Needs: nothing. Time: O(1) system calls an output. Memory: O(PATH_MAX).
#include "common/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cgroup.h"
#include "common/room.h"
#include "common/temp.h"

namespace common {

namespace {

bool Regular(const struct stat& st) { return S_ISREG(st.st_mode); }

bool InPlace(const Output& o) { return o.way == Way::kInPlace || o.way == Way::kAppend; }
bool Temporary(const Output& o) { return o.way == Way::kTemp || o.way == Way::kNamedTemp; }

void GuardOutput(const Output& o) { Guard(o.fd, o.base, InPlace(o), o.hidden); }
void UnguardOutput(const Output& o) { Unguard(o.fd); }

std::string Cannot(const char* what, int err) {
  return std::string("cannot ") + what + ": " + std::strerror(err);
}

// Flushes fd to the disk; 0, or the errno of the failure. A file that takes
// no flush (EINVAL, EROFS) has nothing to flush.
int Flush(int fd) {
  if (fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

void Close(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The output is given up before it was claimed: left as it was, but for a
// file this run created, which goes again (unless it is no longer the one
// that name gives).
void UndoOpen(Output& o) {
  if (!o.hidden.empty()) unlink(o.hidden.c_str());
  o.hidden.clear();
  const int file = o.keep >= 0 ? o.keep : o.fd;
  struct stat mine {
  }, now{};
  if (o.made && o.name != "-" && fstat(file, &mine) == 0 && stat(o.name.c_str(), &now) == 0 &&
      mine.st_dev == now.st_dev && mine.st_ino == now.st_ino) {
    unlink(o.name.c_str());
  }
  o.made = false;
  Close(o.keep);
  Close(o.folder);
  Close(o.lock);
  if (o.name != "-") Close(o.fd);
  o.fd = -1;
}

// The complete temporary takes the output's place: flushed when asked, named
// (an unnamed one is linked in under a hidden name first), renamed over the
// output, and with sync its folder flushed. 0 or an errno; on failure the
// output is empty and the temporary gone.
int CommitTemp(Output& o) {
  int err = o.sync ? Flush(o.fd) : 0;
  if (err == 0 && o.way == Way::kTemp) {
    const std::string name = NameTemp(o.fd, o.final, err);
    if (!name.empty()) {
      o.hidden = name;
      GuardName(o.fd, name);
    }
  }
  // Without a flush, closing is where a file system reports a write that failed.
  if (err == 0 && !o.sync && close(o.fd) != 0) err = errno;
  if (!o.sync) o.fd = -1;
  if (err == 0 && rename(o.hidden.c_str(), o.final.c_str()) == 0) o.hidden.clear();
  if (err == 0 && !o.hidden.empty()) err = errno;
  if (err == 0 && o.sync) {
    err = Flush(o.folder);
    if (err != 0 && ftruncate(o.fd, 0) != 0) {
      // the output cannot even be emptied; the failure is reported
    }
  }
  if (!o.hidden.empty()) unlink(o.hidden.c_str());
  o.hidden.clear();
  Close(o.fd);
  Close(o.folder);
  return err;
}

int Replace(Output& o) {
  const int key = o.fd;  // the guard knows the temporary by it
  const int err = CommitTemp(o);
  Unguard(key);
  return err;
}

// Where the lock of an output written in place is held: the output itself,
// or for standard output a descriptor of its own opened through /proc (a
// lock on descriptor 1 would stay with the shell's open file after the run,
// even a killed one); -1 when there is none.
int LockOn(const Output& o) { return o.name == "-" ? o.lock : o.fd; }

// Whether a descriptor the run inherited (say from flock(1) around it)
// holds a lock on the file fd names: the run is then the one it serializes.
// The descriptors are tried one by one (listing /proc/self/fd would bind
// more of the C library at every start), the first thousands.
bool Inherited(int fd) {
  struct stat st {
  }, other{};
  rlimit most{};
  if (fstat(fd, &st) != 0 || getrlimit(RLIMIT_NOFILE, &most) != 0) return false;
  const int last = static_cast<int>(std::min<rlim_t>(most.rlim_cur, 4096));
  for (int k = 0; k < last; ++k) {
    if (k == fd || fstat(k, &other) != 0 || other.st_dev != st.st_dev ||
        other.st_ino != st.st_ino) {
      continue;
    }
    char info[64];
    std::snprintf(info, sizeof info, "/proc/self/fdinfo/%d", k);
    if (Slurp(info).find("FLOCK") != std::string::npos) return true;
  }
  return false;
}

// Takes the lock on fd, waiting while another run holds it; 0 or an errno.
int Lock(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (Inherited(fd)) return 0;
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    break;
  }
  return 0;
}

// Empties o for the answer (cut back to where it starts) and guards it; ""
// or the refusal.
std::string Claim(Output& o) {
  if (o.way == Way::kAppend) {
    struct stat st {};
    if (fstat(o.fd, &st) != 0) return Cannot("open for writing", errno);
    o.base = st.st_size;
  } else if (o.way == Way::kInPlace && o.name == "-") {
    const off_t at = lseek(o.fd, 0, SEEK_CUR);
    o.base = at > 0 ? at : 0;
  } else if (o.way == Way::kInPlace && ftruncate(o.fd, 0) != 0) {
    return Cannot("open for writing", errno);
  } else if (Temporary(o)) {
    if (ftruncate(o.keep, 0) != 0) return Cannot("open for writing", errno);
    Close(o.keep);
  }
  o.made = false;
  o.claimed = true;
  if (!Temporary(o)) GuardOutput(o);
  return "";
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

namespace {

// Standard output as o: a regular file is written in place (appended to
// under O_APPEND), with its lock held on a descriptor of its own; anything
// else as a stream.
std::string OpenStandardOutput(Output& o) {
  struct stat st {};
  o.fd = 1;
  if (fstat(1, &st) != 0) return Cannot("open for writing", errno);
  if (Regular(st)) {
    const int flags = fcntl(1, F_GETFL);
    o.way = flags >= 0 && (flags & O_APPEND) != 0 ? Way::kAppend : Way::kInPlace;
    o.seek = o.way == Way::kInPlace;
    o.lock = open("/proc/self/fd/1", O_RDONLY | O_CLOEXEC);
    if (o.lock < 0) o.lock = open("/proc/self/fd/1", O_WRONLY | O_CLOEXEC);
  }
  return "";
}

// The named regular file o.fd (of one link, stat st) is to be replaced: a
// temporary beside it takes the answer, and with sync its folder is opened
// to be flushed after the rename. "" or the refusal (o then as it was).
std::string OpenTempBeside(Output& o, const struct stat& st) {
  char real[PATH_MAX];
  if (realpath(o.name.c_str(), real) == nullptr) {
    const std::string why =
        "cannot make a temporary file in " + FolderOf(o.name) + ": " + std::strerror(errno);
    UndoOpen(o);
    return why;
  }
  o.final = real;
  std::string hidden, why;
  const int tmp = TempBeside(o.final, st, hidden, why);
  if (tmp < 0) {
    UndoOpen(o);
    return why;
  }
  o.hidden = hidden;
  o.keep = o.fd;
  o.fd = tmp;
  o.way = hidden.empty() ? Way::kTemp : Way::kNamedTemp;
  if (o.sync) {
    const std::string folder = FolderOf(o.final);
    o.folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (o.folder < 0) {
      why = "cannot open " + folder + ": " + std::strerror(errno);
      UndoOpen(o);
      return why;
    }
  }
  return "";
}

}  // namespace

std::string OpenOutput(Output& o) {
  o.base = 0;
  o.seek = false;
  o.way = Way::kStream;
  o.claimed = false;
  o.made = false;
  if (o.name == "-") return OpenStandardOutput(o);
  // Created here when missing (and then removed again should the run not start).
  int fd = open(o.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  o.made = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = open(o.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Cannot("open for writing", errno);
  o.fd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !Regular(st)) return "";  // a FIFO, a terminal, a device
  o.way = Way::kInPlace;
  o.seek = true;
  if (st.st_nlink != 1) return "";  // every name of the file sees the answer
  return OpenTempBeside(o, st);
}

std::string ClaimOutputs(Output* const outs[], int count, int& failed) {
  // A temporary has nothing to cut back: guarded at once, it goes should a
  // signal end the run while a lock is awaited.
  for (int i = 0; i < count; ++i) {
    if (Temporary(*outs[i])) GuardOutput(*outs[i]);
  }
  // The locks, in the order of the files' device and inode numbers.
  struct ToLock {
    dev_t dev;
    ino_t ino;
    int at;
  };
  ToLock order[8];
  int locks = 0;
  for (int i = 0; i < count && locks < 8; ++i) {
    struct stat st {};
    if (!InPlace(*outs[i]) || LockOn(*outs[i]) < 0 || fstat(LockOn(*outs[i]), &st) != 0) continue;
    int k = locks++;
    for (; k > 0 && (order[k - 1].dev > st.st_dev ||
                     (order[k - 1].dev == st.st_dev && order[k - 1].ino > st.st_ino));
         --k) {
      order[k] = order[k - 1];
    }
    order[k] = ToLock{st.st_dev, st.st_ino, i};
  }
  for (int k = 0; k < locks; ++k) {
    if (int err = Lock(LockOn(*outs[order[k].at]))) {
      failed = order[k].at;
      return Cannot("lock", err);
    }
  }
  for (int i = 0; i < count; ++i) {
    const std::string why = Claim(*outs[i]);
    if (!why.empty()) {
      failed = i;
      return why;
    }
  }
  return "";
}

int CommitOutput(Output& o, off_t length) {
  int err = 0;
  if (!Temporary(o)) UnguardOutput(o);
  switch (o.way) {
    case Way::kStream:
      if (o.name != "-" && close(o.fd) != 0) err = errno;
      break;
    case Way::kAppend:
    case Way::kInPlace:
      if (o.sync) err = Flush(o.fd);
      if (err != 0 && ftruncate(o.fd, o.base) != 0) {
        // nothing more can be done; the failure is reported
      }
      if (o.name == "-") {
        if (err == 0 && o.way == Way::kInPlace) lseek(1, o.base + length, SEEK_SET);
      } else if (close(o.fd) != 0 && err == 0) {
        err = errno;
        if (truncate(o.name.c_str(), o.base) != 0) {
          // nothing more can be done; the failure is reported
        }
      }
      Close(o.lock);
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
  if (!o.claimed) {
    if (Temporary(o)) UnguardOutput(o);
    UndoOpen(o);
    return;
  }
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
      Close(o.folder);
      break;
  }
  UnguardOutput(o);
  Close(o.lock);
  if (o.name != "-") close(o.fd);
  o.fd = -1;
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

void WidenPipe(int fd) {
#ifdef F_SETPIPE_SZ
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && fcntl(fd, F_GETPIPE_SZ) < kPipeBytes) {
    fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
  }
#else
  (void)fd;
#endif
}

void Unload(int fd, off_t from, off_t to) {
  if (to <= from || !TightRoom()) return;
  const unsigned all =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (sync_file_range(fd, from, to - from, all) == 0) {
    posix_fadvise(fd, from, to - from, POSIX_FADV_DONTNEED);
  }
}

}  // namespace common
