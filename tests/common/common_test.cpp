// The readers of the system's memory and CPU limits, on sample texts and on
// a folder laid out like /proc and the cgroup mounts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/room.h"
#include "common/threads.h"
#include "testkit/run_in_dir.h"

namespace common {
namespace {

TEST(Room, MemAvailableInKilobytes) {
  const char* meminfo =
      "MemTotal:       24576000 kB\nMemFree:        20000000 kB\n"
      "MemAvailable:   23000000 kB\nBuffers:           1000 kB\n";
  EXPECT_EQ(MemAvailable(meminfo), 23000000.0 * 1024);
  EXPECT_EQ(MemAvailable("MemTotal: 5 kB\nMemFree: 4 kB\n"), -1);  // older kernels
  EXPECT_EQ(MemAvailable(""), -1);
}

TEST(Room, VmSizeInKilobytes) {
  EXPECT_EQ(VmSize("Name:\tquellar\nVmPeak:\t  9000 kB\nVmSize:\t    8000 kB\n"), 8000.0 * 1024);
  EXPECT_EQ(VmSize("Name:\tquellar\n"), -1);
}

TEST(Room, InactiveFilePagesOfTheWholeGroup) {
  const char* v1 = "cache 9\ninactive_file 5\nactive_file 4\ntotal_inactive_file 7\n";
  EXPECT_EQ(Dropped(v1, false), 7);  // the group and its children
  EXPECT_EQ(Dropped("anon 9\ninactive_anon 3\ninactive_file 5\nactive_file 1\n", true), 5);
  EXPECT_EQ(Dropped("", true), 0);
}

// A system laid out under a temporary folder: MemAvailable of 1000 MiB; a
// cgroup v1 memory hierarchy mounted at /sys/fs/cgroup/memory whose group
// /jobs has 300 MiB left while its child /jobs/one has no limit of its own;
// a cgroup v2 hierarchy at /sys/fs/cgroup/unified, mounted from /base, where
// the process's group /base/a/b has 500 MiB left and its parent /base/a 200.
// Page cache it could drop counts as room: v1's /cache has 10 MiB left and
// 90 more in inactive file pages, v2's /base/c 10 and 40.
class FakeSystem : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/roomXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    Put("/proc/meminfo", "MemTotal: 2000000 kB\nMemAvailable: 1024000 kB\n");
    Put("/proc/self/mountinfo",
        "22 1 0:21 / /proc rw - proc proc rw\n"
        "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
        "42 32 0:39 /base /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n");
    const std::string v1 = "/sys/fs/cgroup/memory", v2 = "/sys/fs/cgroup/unified";
    Put(v1 + "/memory.limit_in_bytes", "9223372036854771712\n");  // no limit
    Put(v1 + "/memory.usage_in_bytes", "5000000000\n");
    Put(v1 + "/jobs/memory.limit_in_bytes", std::to_string(400 << 20) + "\n");
    Put(v1 + "/jobs/memory.usage_in_bytes", std::to_string(100 << 20) + "\n");
    Put(v1 + "/jobs/one/memory.limit_in_bytes", "9223372036854771712\n");
    Put(v1 + "/jobs/one/memory.usage_in_bytes", std::to_string(50 << 20) + "\n");
    Put(v1 + "/cache/memory.limit_in_bytes", std::to_string(400 << 20) + "\n");
    Put(v1 + "/cache/memory.usage_in_bytes", std::to_string(390 << 20) + "\n");
    Put(v1 + "/cache/memory.stat",
        "inactive_file 1\ntotal_inactive_file " + std::to_string(90 << 20) + "\n");
    Put(v2 + "/memory.current", "1\n");  // the mount's own root has no memory.max
    Put(v2 + "/c/memory.max", std::to_string(300 << 20) + "\n");
    Put(v2 + "/c/memory.current", std::to_string(290 << 20) + "\n");
    Put(v2 + "/c/memory.stat", "inactive_anon 5\ninactive_file " + std::to_string(40 << 20) + "\n");
    Put(v2 + "/a/memory.max", std::to_string(300 << 20) + "\n");
    Put(v2 + "/a/memory.current", std::to_string(100 << 20) + "\n");
    Put(v2 + "/a/b/memory.max", "max\n");
    Put(v2 + "/a/b/memory.current", std::to_string(10 << 20) + "\n");
  }
  void TearDown() override { Shell("/", "rm -rf '" + root_ + "'"); }

  void Put(const std::string& path, const std::string& text) {
    std::string dir = (root_ + path).substr(0, (root_ + path).rfind('/'));
    Shell("/", "mkdir -p '" + dir + "'");
    std::ofstream(root_ + path) << text;
  }
  double MiBs(const std::string& cgroup) {
    Put("/proc/self/cgroup", cgroup);
    return Room(root_) / (1 << 20);
  }
  std::string root_;
};

TEST_F(FakeSystem, LeastOfMemAvailableAndEveryGroupUpTheTree) {
  EXPECT_EQ(MiBs(""), 1000);                                   // no cgroup at all
  EXPECT_EQ(MiBs("4:memory:/jobs/one\n1:cpu:/\n"), 300);       // v1: the parent's limit
  EXPECT_EQ(MiBs("4:cpu,memory:/jobs\n"), 300);                // v1, controllers together
  EXPECT_EQ(MiBs("0::/base/a/b\n"), 200);                      // v2: the parent's limit
  EXPECT_EQ(MiBs("4:memory:/\n0::/base\n"), 1000);             // the roots limit nothing
  EXPECT_EQ(MiBs("4:memory:/jobs/one\n0::/base/a/b\n"), 200);  // both hierarchies
  EXPECT_EQ(MiBs("0::/elsewhere/x\n"), 1000);                  // outside the mount
  EXPECT_EQ(MiBs("4:memory:/jobs/../../etc\n"), 1000);         // never climbs out
  EXPECT_EQ(MiBs("4:memory:/cache\n"), 100);                   // v1: with the page cache
  EXPECT_EQ(MiBs("0::/base/c\n"), 50);                         // v2: with the page cache
}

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
  Put("/proc/self/mountinfo",
      "37 32 0:34 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
      "42 32 0:39 /base /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n");
  const std::string v1 = "/sys/fs/cgroup/cpu", v2 = "/sys/fs/cgroup/unified";
  Put(v1 + "/cpu.cfs_quota_us", "-1\n");
  Put(v1 + "/cpu.cfs_period_us", "100000\n");
  Put(v1 + "/jobs/cpu.cfs_quota_us", "300000\n");
  Put(v1 + "/jobs/cpu.cfs_period_us", "100000\n");
  Put(v1 + "/jobs/one/cpu.cfs_quota_us", "150000\n");
  Put(v1 + "/jobs/one/cpu.cfs_period_us", "100000\n");
  Put(v2 + "/a/cpu.max", "200000 100000\n");
  Put(v2 + "/a/b/cpu.max", "max 100000\n");
  const int all = Cores(root_ + "/nowhere");  // no cgroup: every CPU
  auto cores = [&](const std::string& cgroup) {
    Put("/proc/self/cgroup", cgroup);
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
  Put("/proc/self/mountinfo",
      "38 32 0:35 / /sys/fs/cgroup/pids rw,relatime - cgroup cgroup rw,pids\n"
      "42 32 0:39 /base /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n");
  Put("/sys/fs/cgroup/pids/jobs/pids.max", "64\n");
  Put("/sys/fs/cgroup/pids/jobs/one/pids.max", "max\n");
  Put("/sys/fs/cgroup/pids/free/pids.max", "max\n");
  Put("/sys/fs/cgroup/unified/a/pids.max", "max\n");
  Put("/sys/fs/cgroup/unified/a/b/pids.max", "100\n");
  auto limited = [&](const std::string& cgroup) {
    Put("/proc/self/cgroup", cgroup);
    return ThreadsLimited(root_);
  };
  EXPECT_TRUE(limited("5:pids:/jobs/one\n"));
  EXPECT_FALSE(limited("5:pids:/free\n"));
  EXPECT_TRUE(limited("0::/base/a/b\n"));
  EXPECT_FALSE(limited("0::/base/a\n"));
  EXPECT_FALSE(limited(""));
}

}  // namespace
}  // namespace common
