// libFuzzer target: any bytes read as "dravon.in" end in a total or a refusal,
// never a crash, a hang or a sanitizer report. Trees of up to 7 nodes with
// labels up to 6 are also checked against the exhaustive count, and trees of
// up to 60 nodes with up to 300 labels against the row-by-row passes, in
// blocks of 16 to 64 labels and both instruction sets. The tables are cleared
// first, so each input is counted as a fresh run would count it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/cpu.h"
#include "quellar/read.h"
#include "quellar/solve.h"
#include "testkit/text_file.h"
#include "testkit/quellar_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quellar;
  Clear();
  std::string text(reinterpret_cast<const char*>(data), size);
  // A count past 2^22 nodes makes tables past the fuzzer's memory limit as
  // soon as one pair names a high node; the reader's refusals are the same
  // below it.
  if (std::strtoll(text.c_str(), nullptr, 10) > (1 << 22)) return 0;
  const int fin = TextFile(text);
  if (fin < 0) std::abort();
  common::Team one{1};
  // Counting is O(N * K): inputs that ask for much more are only read.
  if (Read(fin, one).empty() && static_cast<long long>(N) * (K > 1 ? K : 1) <= 4000000) {
    const Split split{1 + static_cast<int>(size % 4), common::Avx2() && size % 2 == 0};
    int sol = Solve(one, nullptr, split);
    if (sol < 0 || sol >= MOD) std::abort();
    if (N <= 60 && K <= 300) {
      const Literal want = LiteralPasses(N, K, std::vector<int>(T.begin(), T.end()));
      const int root = LiteralRoot(want);
      if (LiteralSum(want, root) != sol) std::abort();
      if (N <= 7 && K <= 6 &&
          BruteCount(std::vector<int>(T.begin(), T.end()), N, K, root, 0) % MOD != sol) {
        std::abort();
      }
    }
  }
  close(fin);
  return 0;
}
