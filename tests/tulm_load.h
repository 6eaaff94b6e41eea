// An input text through tulm's reader on one thread, for the tests: the
// reader's tables filled from it and the tree planned.
#pragma once

#include <unistd.h>

#include <string>

#include "common/threads.h"
#include "tests/text_file.h"
#include "tulm/read.h"
#include "tulm/tables.h"

namespace tulm {

// Loads input text through the reader and plans into tree; false when it is
// refused.
inline bool Load(const std::string& text, Tree& tree) {
  Clear();
  const int fd = TextFile(text);
  common::Team one{1};
  const bool ok = Read(fd, one).empty();
  close(fd);
  if (ok) tree = Plan();
  return ok;
}

}  // namespace tulm
