// quellar's Oracle for --stress (stress.h): its count of a case and its
// comparison, each on a team of one under the cases' lock.
// Needs: nothing. Time: O(N K) a count. Memory: the tables of one case.
// Threads: any of the search's, one at a time.
#include "quellar/stress.h"


#include <string>
#include <vector>

#include "common/check.h"
#include "common/stress/stress.h"
#include "quellar/read.h"
#include "quellar/solve.h"
#include "quellar/tables.h"

namespace quellar {

namespace {

constexpr int kMostQuellarCase = 100000;  // nodes of the largest tree --nodes may ask for
constexpr int kMostLabel = LOW;           // the default range's top

// The files in memory that hand a case to the program's reader and its
// comparison: made once, emptied for each case (the search calls one at a time).
struct Handed {
  int in = -1;     // the case's input, as the reader takes it
  int found = -1;  // the answer found, as the comparison reads it
} handed;

// Any K the reader takes.
void ParamRange(int, long long& low, long long& high) {
  low = -2147483647LL - 1;
  high = 2147483647LL;
}

void UsualRange(int, long long& low, long long& high) {
  low = 1;
  high = kMostLabel;
}

// K = 1, small K, and the labels about the modulus.
std::vector<long long> ParamsApart(int) { return {1, 2, 3, MOD - 1, MOD, MOD + 1}; }

std::string Expect(const std::string& text) {
  Clear();
  const int fd = common::MemoryFile(&handed.in, text);
  if (fd < 0) return "";
  common::Team one;
  one.asked = 1;
  const std::string why = Read(fd, one);
  if (!why.empty()) return "refused: " + why + "\n";
  return std::to_string(Solve(one)) + "\n";
}

std::string CompareCase(const std::string&, const std::string& right, const std::string& found,
                        bool words, int& node, int& size) {
  node = size = 0;
  const int fd = common::MemoryFile(&handed.found, found);
  if (fd < 0) return "";
  common::Source src = common::OpenSource(fd);
  int err = 0;
  return common::CompareLine(src, right, words, err);
}

}  // namespace

int Stress(common::Job& j) {
  const common::Oracle o{
      "quellar",        "dravon.in", "dravon.out", "quellar-case", common::kQuellar,
      kMostQuellarCase, ParamRange,  UsualRange,   ParamsApart,    Expect,
      CompareCase,      nullptr};
  return common::Stress(o, j.args, j.env);
}

}  // namespace quellar
