// A file in memory holding a text, for reading it as a run reads its input.
// Needs: memfd_create. Time: the text's bytes written once. Memory: the text.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>

// A descriptor of a new in-memory file with text in it, at its start; -1
// when the system gives none. The caller closes it.
inline int TextFile(const std::string& text) {
  const int fd = memfd_create("input", MFD_CLOEXEC);
  if (fd < 0) return -1;
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t got = write(fd, text.data() + at, text.size() - at);
    if (got <= 0) {
      close(fd);
      return -1;
    }
    at += static_cast<std::size_t>(got);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}
