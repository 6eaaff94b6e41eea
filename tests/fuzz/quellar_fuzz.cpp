// libFuzzer target: any bytes read as "dravon.in" end in a total or a refusal,
// never a crash, a hang or a sanitizer report. Trees of up to 7 nodes with
// labels up to 6 are also checked against the exhaustive count. The tables
// are cleared first, so each input is counted as a fresh run would count it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver.h"
#include "passes.h"
#include "quellar_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Clear();
  std::string text(reinterpret_cast<const char*>(data), size);
  text += ' ';  // fmemopen wants a non-empty buffer; a trailing blank changes no token
  std::FILE* fin = fmemopen(&text[0], text.size(), "r");
  if (fin == nullptr) std::abort();
  if (Read(fin) == nullptr) {
    int sol = Solve();
    if (sol < 0 || sol >= MOD) std::abort();
    if (N <= 7 && K <= 6) {
      int S = 0;
      for (int i = 1; i <= N; ++i) {
        if (T[i] == 0) S = i;
      }
      if (BruteCount(T, N, K, S, 0) % MOD != sol) std::abort();
    }
  }
  std::fclose(fin);
  return 0;
}
