// Scratch (temp.h), apart from the rest of temp.cpp so that a program that
// takes no scratch file (quellar) links no getenv, whose lookup costs every
// run at start.
// Needs: nothing. Time: O(1) system calls. Memory: O(1).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/temp.h"

namespace common {

int Scratch(std::string& why) {
  const char* env = std::getenv("TMPDIR");
  const std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
#ifdef O_TMPFILE
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = dir + "/tulm-XXXXXX";
  int tmp = mkstemp(&name[0]);
  if (tmp >= 0) {
    unlink(name.c_str());
    return tmp;
  }
  why = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
  return -1;
}

}  // namespace common
