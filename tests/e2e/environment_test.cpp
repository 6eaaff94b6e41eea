// Every setting of the OpenMP runtime's environment a user's shell may
// carry, valid or not, against every mode of both programs on trees big
// enough to start the team: each run gives the answer of a plain run on one
// thread, exits 0 and says nothing on standard error. A stack limit the
// system cannot give a thread, an address space too small for every
// thread's stack, and --threads over a ceiling, likewise.
// Needs: the built programs, a writable /tmp, timeout(1). Time: tens of
// seconds, a variable a test. Memory: the runs'. Threads: every CPU.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

// A variable of GCC's OpenMP runtime (libgomp) and a value it takes.
struct Variable {
  const char* name;
  const char* valid;
};

const Variable kVariables[] = {
    {"OMP_NUM_THREADS", "3"},
    {"OMP_THREAD_LIMIT", "3"},
    {"OMP_DYNAMIC", "true"},
    {"OMP_MAX_ACTIVE_LEVELS", "2"},
    {"OMP_NESTED", "true"},
    {"OMP_STACKSIZE", "4M"},
    {"GOMP_STACKSIZE", "4096"},
    {"OMP_WAIT_POLICY", "active"},
    {"GOMP_SPINCOUNT", "1000"},
    {"OMP_PLACES", "cores"},
    {"OMP_PROC_BIND", "true"},
    {"OMP_SCHEDULE", "dynamic,4"},
    {"OMP_DISPLAY_ENV", "true"},
    {"OMP_DISPLAY_AFFINITY", "true"},
    {"OMP_AFFINITY_FORMAT", "%n"},
    {"OMP_CANCELLATION", "true"},
    {"OMP_DEFAULT_DEVICE", "1"},
    {"OMP_MAX_TASK_PRIORITY", "5"},
    {"OMP_TARGET_OFFLOAD", "mandatory"},
    {"OMP_ALLOCATOR", "omp_low_lat_mem_alloc"},
    {"OMP_NUM_TEAMS", "2"},
    {"OMP_TEAMS_THREAD_LIMIT", "2"},
    {"GOMP_CPU_AFFINITY", "0"},
    {"GOMP_DEBUG", "1"},
    {"GOMP_OPENACC_DIM", "1:1:1"},
    {"GOMP_RTEMS_THREAD_POOLS", "1@x"},
    {"ACC_DEVICE_TYPE", "host"},
    {"ACC_DEVICE_NUM", "0"},
    {"ACC_PROFLIB", "/nonexistent.so"},
};

void PrintTo(const Variable& v, std::ostream* os) { *os << v.name; }

// Every variable's valid value, then the ones no variable takes well.
std::vector<std::string> SettingsOf(const Variable& v) {
  return {v.valid, "0", "-1", "", "abc", "99999999999999999999"};
}

// A run of a mode: its arguments in the folder of the inputs, and the file
// whose bytes are its answer ("" for a check, which answers by its status).
struct Mode {
  const char* name;
  const char* bin;
  const char* args;
  const char* answer;
};

const Mode kModes[] = {
    {"quellar", TREES_QUELLAR_BIN, "labels.in out", "out"},
    {"table", TREES_TULM_BIN, "table.in out", "out"},
    {"no-table, piece, dot", TREES_TULM_BIN, "--no-table --piece=piece --dot=dot big.in out",
     "out"},
    {"check", TREES_TULM_BIN, "--check=table.right table.in", ""},
    {"tokens", TREES_TULM_BIN, "--check=table.right --tokens table.in", ""},
    {"line check", TREES_TULM_BIN, "--no-table --check=big.right big.in", ""},
};

// The inputs, and the answers a plain run on one thread gives, shared by
// every test.
class Environment : public testing::TestWithParam<Variable> {
 protected:
  static void SetUpTestSuite() {
    shared_.folder = new TempDir;
    std::mt19937 rng(27);
    shared_.folder->write("big.in", ShapeInput("random", 1000000, 100, true, rng));
    shared_.folder->write("table.in", ShapeInput("random", 2500, 1250, true, rng));
    shared_.folder->write("labels.in", ShapeInput("random", 3000, 3000, true, rng));
    shared_.folder->shell("'" + std::string(TREES_TULM_BIN) + "' -q -T1 table.in table.right && '" +
                          TREES_TULM_BIN + "' -q -T1 --no-table big.in big.right");
    for (const Mode& m : kModes) {
      if (*m.answer == '\0') continue;
      shared_.folder->shell("rm -f out piece dot");
      const Outcome r = shared_.folder->run(m.bin, "", std::string("-q -T1 ") + m.args);
      shared_.answers.push_back(AnswerOf(r, m));
    }
  }
  static void TearDownTestSuite() {
    delete shared_.folder;
    shared_.folder = nullptr;
  }

  // A run of mode m as the tests compare it: its status, standard error and
  // what it wrote.
  static std::string AnswerOf(const Outcome& r, const Mode& m) {
    const TempDir& d = *shared_.folder;
    return std::to_string(r.status) + " " + r.err + d.read(m.answer) + "|" + d.read("piece") + "|" +
           d.read("dot");
  }

  // Each mode under the shell text setting, beside the answers of one thread.
  static void ExpectEveryModeAnswers(const std::string& setting, const std::string& args = "") {
    std::size_t k = 0;
    for (const Mode& m : kModes) {
      shared_.folder->shell("rm -f out piece dot");
      const Outcome r =
          shared_.folder->run("/usr/bin/timeout", setting,
                              "-s KILL 120 '" + std::string(m.bin) + "' -q " + args + m.args);
      EXPECT_EQ(r.err, "") << setting << ": " << m.name;
      EXPECT_EQ(r.status, 0) << setting << ": " << m.name;
      if (*m.answer == '\0') continue;
      EXPECT_TRUE(AnswerOf(r, m) == shared_.answers[k++])
          << setting << ": " << m.name << " answers otherwise";
    }
  }

  // What the suite's tests share: the folder of inputs, and the answers of
  // one thread in kModes' order.
  struct Shared {
    TempDir* folder = nullptr;
    std::vector<std::string> answers;
  };
  static Shared shared_;
};

Environment::Shared Environment::shared_;

TEST_P(Environment, NoValueChangesAnAnswer) {
  for (const std::string& value : SettingsOf(GetParam())) {
    ExpectEveryModeAnswers(std::string("export ") + GetParam().name + "='" + value + "';");
  }
}

std::string VariableName(const testing::TestParamInfo<Variable>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Runtime, Environment, testing::ValuesIn(kVariables), VariableName);

TEST_F(Environment, SeveralAtOnceAndThreadsOverTheCeiling) {
  const std::string several =
      "export OMP_THREAD_LIMIT=2 OMP_NUM_THREADS=8,2 OMP_MAX_ACTIVE_LEVELS=0 OMP_DYNAMIC=true "
      "OMP_PROC_BIND=close OMP_PLACES=threads OMP_STACKSIZE=100G;";
  ExpectEveryModeAnswers(several);
  ExpectEveryModeAnswers(several, "-T 8 ");
  ExpectEveryModeAnswers("export OMP_THREAD_LIMIT=1;", "-T 5 ");
}

// A stack limit far past what the system can map for every thread: the
// threads get stacks of their own size.
TEST_F(Environment, StackLimitPastWhatTheSystemGives) {
  ExpectEveryModeAnswers("ulimit -s 104857600;");
  ExpectEveryModeAnswers("ulimit -s unlimited;");
}

// An address space that holds the work but not every thread's stack: fewer
// threads.
TEST_F(Environment, AddressSpaceForFewerThreads) {
  if (kSanitized) GTEST_SKIP() << kNoLimits;
  ExpectEveryModeAnswers("ulimit -v 150000;");
}

}  // namespace
