// How many threads a run may have (threads.h, cgroup.h): CPU quotas, v1 and
// v2, up the cgroup tree, and the pids limits that may refuse threads, on a
// folder laid out like /proc and the cgroup mounts; the OpenMP ceilings, and
// the runtime's variables set aside from the process but kept for what it
// starts.
// Needs: a writable /tmp. Time and memory: small.
#include "common/threads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/common/fake_system.h"

namespace common {
namespace {

TEST(Cores, QuotaInCpusRoundedUp) {
  EXPECT_EQ(QuotaCpus("200000\n", "100000\n"), 2);
  EXPECT_EQ(QuotaCpus("150000\n", "100000\n"), 2);
  EXPECT_EQ(QuotaCpus("50000\n", "100000\n"), 1);
  EXPECT_EQ(QuotaCpus("-1\n", "100000\n"), 0);  // v1: no quota
  EXPECT_EQ(QuotaCpus("", ""), 0);
  EXPECT_EQ(MaxCpus("300000 100000\n"), 3);
  EXPECT_EQ(MaxCpus("max 100000\n"), 0);  // v2: no quota
  EXPECT_EQ(MaxCpus(""), 0);
}

// CPU quotas on the same system: v1 cpu at /sys/fs/cgroup/cpu, where /jobs
// allows 3 CPUs and /jobs/one 1.5; v2's /base/a allows 2.
TEST_F(FakeSystem, CoresFollowTheLeastQuotaUpTheTree) {
  PutFile("/proc/self/mountinfo",
          "37 32 0:34 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
          "42 32 0:39 /base /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n");
  const std::string v1 = "/sys/fs/cgroup/cpu", v2 = "/sys/fs/cgroup/unified";
  PutFile(v1 + "/cpu.cfs_quota_us", "-1\n");
  PutFile(v1 + "/cpu.cfs_period_us", "100000\n");
  PutFile(v1 + "/jobs/cpu.cfs_quota_us", "300000\n");
  PutFile(v1 + "/jobs/cpu.cfs_period_us", "100000\n");
  PutFile(v1 + "/jobs/one/cpu.cfs_quota_us", "150000\n");
  PutFile(v1 + "/jobs/one/cpu.cfs_period_us", "100000\n");
  PutFile(v2 + "/a/cpu.max", "200000 100000\n");
  PutFile(v2 + "/a/b/cpu.max", "max 100000\n");
  const int all = Cores(root_ + "/nowhere");  // no cgroup: every CPU
  auto cores = [&](const std::string& cgroup) {
    PutFile("/proc/self/cgroup", cgroup);
    return Cores(root_);
  };
  EXPECT_EQ(cores(""), all);
  EXPECT_EQ(cores("3:cpu,cpuacct:/jobs/one\n"), std::min(all, 2));
  EXPECT_EQ(cores("3:cpu,cpuacct:/jobs\n"), std::min(all, 3));
  EXPECT_EQ(cores("0::/base/a/b\n"), std::min(all, 2));
  EXPECT_EQ(cores("3:cpu,cpuacct:/\n0::/base\n"), all);
}

// A pids limit anywhere up the tree may refuse threads; "max" everywhere,
// or no pids controller, does not.
TEST_F(FakeSystem, ThreadsLimitedByAPidsLimitUpTheTree) {
  PutFile("/proc/self/mountinfo",
          "38 32 0:35 / /sys/fs/cgroup/pids rw,relatime - cgroup cgroup rw,pids\n"
          "42 32 0:39 /base /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n");
  PutFile("/sys/fs/cgroup/pids/jobs/pids.max", "64\n");
  PutFile("/sys/fs/cgroup/pids/jobs/one/pids.max", "max\n");
  PutFile("/sys/fs/cgroup/pids/free/pids.max", "max\n");
  PutFile("/sys/fs/cgroup/unified/a/pids.max", "max\n");
  PutFile("/sys/fs/cgroup/unified/a/b/pids.max", "100\n");
  auto limited = [&](const std::string& cgroup) {
    PutFile("/proc/self/cgroup", cgroup);
    return ThreadsLimited(root_);
  };
  EXPECT_TRUE(limited("5:pids:/jobs/one\n"));
  EXPECT_FALSE(limited("5:pids:/free\n"));
  EXPECT_TRUE(limited("0::/base/a/b\n"));
  EXPECT_FALSE(limited("0::/base/a\n"));
  EXPECT_FALSE(limited(""));
}

TEST(Cores, CeilingsOfTheOpenMpVariables) {
  const std::pair<const char*, int> limits[] = {
      {"4", 4},   {" 4 ", 4}, {"1", 1},  {"0", 0},   {"-1", 0},  {"", 0},
      {"abc", 0}, {"4x", 0},  {"+4", 0}, {"4,2", 0}, {"007", 7}, {"99999999999999999999", 1000000}};
  for (const auto& [text, ceiling] : limits) {
    EXPECT_EQ(ThreadCeiling(text, false), ceiling) << "'" << text << "'";
  }
  EXPECT_EQ(ThreadCeiling(nullptr, true), 0);
  EXPECT_EQ(ThreadCeiling("4,2", true), 4);
  EXPECT_EQ(ThreadCeiling("4, 2,1", true), 4);
  EXPECT_EQ(ThreadCeiling("4,0", true), 0);
  EXPECT_EQ(ThreadCeiling("4,", true), 0);
  EXPECT_EQ(ThreadCeiling(",4", true), 0);
}

// The test program itself, started again with the runtime's variables: they
// are gone from its environment, kept in UserEnvironment, and the least valid
// ceiling caps Cores.
TEST(Cores, RuntimeVariablesSetAside) {
  if (std::getenv("TREES_CHILD") != nullptr) {
    auto given = [](const char* name) -> std::string {
      for (char* const* e = UserEnvironment(); *e != nullptr; ++e) {
        if (std::strncmp(*e, name, std::strlen(name)) == 0) return *e;
      }
      return "";
    };
    const bool right =
        std::getenv("OMP_NUM_THREADS") == nullptr && std::getenv("GOMP_SPINCOUNT") == nullptr &&
        std::getenv("OMP_TOOL_LIBRARIES") != nullptr &&
        std::string(std::getenv("OMP_WAIT_POLICY")) == "PASSIVE" &&
        given("OMP_NUM_THREADS=") == "OMP_NUM_THREADS=3,1" &&
        given("OMP_WAIT_POLICY=") == "OMP_WAIT_POLICY=x" &&
        given("TREES_CHILD=") == "TREES_CHILD=1" && EnvironmentCeiling() == 2 && Cores() <= 2;
    std::_Exit(right ? 7 : 3);  // 7: the check ran and held
  }
  const pid_t pid = fork();
  if (pid == 0) {
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=Cores.RuntimeVariablesSetAside";
    char* argv[] = {self, filter, nullptr};
    char* envp[] = {const_cast<char*>("TREES_CHILD=1"),
                    const_cast<char*>("OMP_NUM_THREADS=3,1"),
                    const_cast<char*>("OMP_THREAD_LIMIT=2"),
                    const_cast<char*>("GOMP_SPINCOUNT=abc"),
                    const_cast<char*>("OMP_WAIT_POLICY=x"),
                    const_cast<char*>("OMP_TOOL_LIBRARIES=none"),
                    nullptr};
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, 1);
    execve(self, argv, envp);
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

}  // namespace
}  // namespace common
