// quellar's Oracle for --stress (stress.h).
#include "quellar/stress.h"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/check.h"
#include "common/stress/stress.h"
#include "quellar/read.h"
#include "quellar/solve.h"
#include "quellar/tables.h"

namespace quellar {

namespace {

constexpr int kMostStressNodes = 100000;
constexpr int kMostLabel = 104;  // the labels a classic solution holds, and the default range's top

// The search's cases share the program's tables: one at a time.
struct CaseTables {
  std::mutex lock;
} cases;

// bytes in a new file in memory, at its start; -1 when none can be had.
int InMemory(const std::string& bytes) {
  const int fd = memfd_create("case", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + put, bytes.size() - put);
    if (w <= 0) {
      close(fd);
      return -1;
    }
    put += static_cast<std::size_t>(w);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Any K the reader takes; usually the labels a classic solution holds.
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

std::string ExpectAlone(const std::string& text) {
  Clear();
  const int fd = InMemory(text);
  if (fd < 0) return "";
  common::Team one;
  one.asked = 1;
  const std::string why = Read(fd, one);
  close(fd);
  if (!why.empty()) return "refused: " + why + "\n";
  return std::to_string(Solve(one)) + "\n";
}

std::string DifferAlone(const std::string&, const std::string& right, const std::string& found,
                       bool words,
                  int& node, int& size) {
  node = size = 0;
  const int fd = InMemory(found);
  if (fd < 0) return "";
  common::Source src = common::OpenSource(fd);
  int err = 0;
  const std::string verdict = common::CompareLine(src, right, words, err);
  close(fd);
  return verdict;
}

std::string Expect(const std::string& text) {
  return common::OneAtATime(cases.lock, [&] { return ExpectAlone(text); });
}

std::string Differ(const std::string& text, const std::string& right, const std::string& found,
                  bool words, int& node, int& size) {
  return common::OneAtATime(cases.lock,
                       [&] { return DifferAlone(text, right, found, words, node, size); });
}

}  // namespace

int Stress(common::Job& j) {
  const common::Oracle o{"quellar", "dravon.in", "dravon.out", "quellar-case", common::Rules::kQuellar,
                         kMostStressNodes, ParamRange, UsualRange, ParamsApart, Expect, Differ, nullptr};
  return common::Stress(o, j.args, j.env);
}

}  // namespace quellar
