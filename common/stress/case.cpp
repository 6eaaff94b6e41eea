// The case folder made beside DIR and put in its place (case.h).
// Needs: DIR's parent writable. Time: the files' bytes, two renames.
// Memory: O(1) besides the files' bytes.
#include "common/stress/case.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/files.h"
#include "common/stress/run.h"
#include "common/temp.h"

namespace common {

namespace {

int PutFile(int dir, const char* name, const std::string& bytes) {
  const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int err = WriteAll(fd, bytes.data(), bytes.size());
  if (close(fd) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace

std::string KeepCase(const Oracle& o, const std::string& folder, const CaseFiles& k) {
  const std::string beside = FolderOf(folder) + "/." + LeafOf(folder) + ".XXXXXX";
  std::string made = beside;
  const std::string fail = "cannot keep the case in " + folder + "/: ";
  if (mkdtemp(&made[0]) == nullptr) return fail + std::strerror(errno);
  const int dir = open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int err = dir < 0 ? errno : 0;
  if (err == 0) err = PutFile(dir, o.input, k.input);
  if (err == 0) err = PutFile(dir, "expected.out", k.right);
  if (err == 0) err = PutFile(dir, "found.out", k.found);
  if (err == 0) err = PutFile(dir, "report.txt", k.report);
  if (err == 0 && !k.drawing.empty()) err = PutFile(dir, "tree.dot", k.drawing);
  if (dir >= 0) close(dir);
  if (err == 0) {
    chmod(made.c_str(), 0755 & ~[] { mode_t m = umask(0); umask(m); return m; }());
    if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0) {
      err = errno;
      if (err == EEXIST) {
        err = renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
      }
    }
  }
  RemoveTree(AT_FDCWD, made.c_str());  // what was made, or the older case swapped out
  return err == 0 ? "" : fail + std::strerror(err);
}

}  // namespace common
