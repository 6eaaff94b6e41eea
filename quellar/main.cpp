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
#include <string>

#include "driver.h"

namespace {

const char* const kIn = "dravon.in";
const char* const kOut = "dravon.out";

int Fail(const char* file, const std::string& why) {
  std::fprintf(stderr, "quellar: %s: %s\n", file, why.c_str());
  return 1;
}

}  // namespace

int main() {
  std::FILE* fin = std::fopen(kIn, "r");
  int inErr = errno;
  std::FILE* fout = std::fopen(kOut, "w");
  if (fout == nullptr) {
    std::string why = std::string("cannot open for writing: ") + std::strerror(errno);
    if (fin != nullptr) std::fclose(fin);
    return Fail(kOut, why);
  }
  if (fin == nullptr) {
    std::fclose(fout);
    return Fail(kIn, std::string("cannot open: ") + std::strerror(inErr));
  }
  std::string why;
  bool ok = Read(fin, why);
  std::fclose(fin);
  if (!ok) {
    std::fclose(fout);
    return Fail(kIn, why);
  }
  int sol = Solve();
  errno = 0;
  bool wrote = std::fprintf(fout, "%d\n", sol) > 0;
  wrote = std::fflush(fout) == 0 && wrote;
  int outErr = errno;
  wrote = std::fclose(fout) == 0 && wrote;
  if (!wrote) {
    if (outErr == 0) outErr = errno;
    // Leave no partial answer behind.
    if (std::FILE* f = std::fopen(kOut, "w")) std::fclose(f);
    return Fail(kOut, std::string("cannot write: ") + std::strerror(outErr));
  }
  return 0;
}
