// Temporary files beside an output, their names, and copying out (temp.h).
// Needs: nothing. Time: O(1) system calls, CopyBytes O(length). Memory:
// a MiB for CopyBytes.
#include "common/temp.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/files.h"

namespace common {

namespace {

// The hidden names' random numbers, for the thread that opens the outputs:
// seeded from the clock and the process at the first name.
struct HiddenNames {
  bool seeded = false;
  unsigned long long seed = 0;
};
HiddenNames names;

// A name not yet taken, as mkstemp makes them: ".leaf.XXXXXX" beside final.
std::string Hidden(const std::string& final) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (!names.seeded) {
    names.seed = static_cast<unsigned long long>(time(nullptr)) * 6364136223846793005ULL + getpid();
    names.seeded = true;
  }
  std::string s = FolderOf(final) + "/." + LeafOf(final) + ".";
  for (int i = 0; i < 6; ++i) {
    names.seed = names.seed * 6364136223846793005ULL + 1442695040888963407ULL;
    s += kLetters[(names.seed >> 33) % (sizeof kLetters - 1)];
  }
  return s;
}

// The temporary carries the mode bits and owner of the file it replaces;
// "" or the reason it cannot.
std::string Carry(int tmp, const struct stat& st) {
  struct stat t {};
  if (fstat(tmp, &t) != 0 || fchmod(tmp, st.st_mode & 07777) != 0) {
    return std::string("cannot give a temporary file its mode: ") + std::strerror(errno);
  }
  if ((t.st_uid == st.st_uid && t.st_gid == st.st_gid) || fchown(tmp, st.st_uid, st.st_gid) == 0) {
    return "";
  }
  return std::string("cannot give a temporary file its owner: ") + std::strerror(errno);
}

// An unnamed temporary in folder, which /proc can name for linking; -1 with
// err 0 when the file system or /proc has none to give (a named one may
// serve), else with the errno of why none can be made there.
int Unnamed(const std::string& folder, int& err) {
  err = 0;
#ifdef O_TMPFILE
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Without O_TMPFILE in the kernel or the file system: EISDIR, EOPNOTSUPP, EINVAL.
    if (errno != EISDIR && errno != EOPNOTSUPP && errno != EINVAL) err = errno;
    return -1;
  }
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (access(proc, F_OK) == 0) return fd;
  close(fd);
#else
  (void)folder;
#endif
  return -1;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int TempBeside(const std::string& final, const struct stat& st, std::string& hidden,
               std::string& why) {
  hidden.clear();
  const std::string folder = FolderOf(final);
  int err = 0;
  int tmp = Unnamed(folder, err);
  if (tmp < 0 && err == 0) {
    std::string name = folder + "/." + LeafOf(final) + ".XXXXXX";
    tmp = mkstemp(&name[0]);
    if (tmp >= 0) {
      fcntl(tmp, F_SETFD, FD_CLOEXEC);
      hidden = name;
    } else {
      err = errno;
    }
  }
  if (tmp < 0) {
    why = "cannot make a temporary file in " + folder + ": " + std::strerror(err);
    return -1;
  }
  why = Carry(tmp, st);
  if (!why.empty()) {
    if (!hidden.empty()) unlink(hidden.c_str());
    hidden.clear();
    close(tmp);
    return -1;
  }
  return tmp;
}

std::string NameTemp(int fd, const std::string& final, int& err) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  err = EEXIST;
  for (int tries = 0; tries < 100 && err == EEXIST; ++tries) {
    std::string name = Hidden(final);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      err = 0;
      return name;
    }
    err = errno;
  }
  return "";
}

int CopyBytes(int src, int dst, std::int64_t length, void (*tick)(double done)) {
  std::vector<char> buf(1 << 20);
  for (std::int64_t at = 0; length < 0 || at < length;) {
    const ssize_t got = pread(src, buf.data(), buf.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return length < 0 ? 0 : EIO;
    if (int err = WriteAll(dst, buf.data(), static_cast<std::size_t>(got))) return err;
    at += got;
    if (tick != nullptr) tick(static_cast<double>(at));
  }
  return 0;
}

}  // namespace common
