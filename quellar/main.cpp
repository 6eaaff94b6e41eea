// quellar: counts the descending labellings of a rooted tree modulo 30011.
//
// Reads "dravon.in" (N, K, then N - 1 pairs "parent child") and writes the
// total for the root to "dravon.out" as one line. Both files are opened before
// anything is read, so a refused or failed run leaves "dravon.out" empty and no
// earlier answer behind. A refusal or a failed write is one line on standard
// error and exit status 1; a good run prints nothing and exits 0.
// Arguments are ignored. Backed by tests/quellar_e2e_test.cpp.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "driver.h"

namespace {

const char* const kIn = "dravon.in";
const char* const kOut = "dravon.out";

int Fail(const char* file, const char* what, const char* detail = nullptr) {
  std::fprintf(stderr, "quellar: %s: %s%s\n", file, what, detail != nullptr ? detail : "");
  return 1;
}

}  // namespace

int main() {
  std::FILE* fin = std::fopen(kIn, "r");
  int inErr = errno;
  std::FILE* fout = std::fopen(kOut, "w");
  if (fout == nullptr) {
    const char* why = std::strerror(errno);
    if (fin != nullptr) std::fclose(fin);
    return Fail(kOut, "cannot open for writing: ", why);
  }
  if (fin == nullptr) {
    std::fclose(fout);
    return Fail(kIn, "cannot open: ", std::strerror(inErr));
  }
  const char* why = Read(fin);
  std::fclose(fin);
  if (why != nullptr) {
    std::fclose(fout);
    return Fail(kIn, why);
  }
  int sol = 0;
  try {
    sol = Solve();
  } catch (const std::bad_alloc&) {
    std::fclose(fout);
    return Fail(kIn, "out of memory for the tables");
  }
  errno = 0;
  bool wrote = std::fprintf(fout, "%d\n", sol) > 0;
  wrote = std::fflush(fout) == 0 && wrote;
  int outErr = errno;
  wrote = std::fclose(fout) == 0 && wrote;
  if (!wrote) {
    if (outErr == 0) outErr = errno;
    // Leave no partial answer behind.
    if (std::FILE* f = std::fopen(kOut, "w")) std::fclose(f);
    return Fail(kOut, "cannot write: ", std::strerror(outErr));
  }
  return 0;
}
