// The reader of the system's memory limits, on sample texts and on a folder
// laid out like /proc and the cgroup mounts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/room.h"
#include "tests/run_in_dir.h"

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

// A system laid out under a temporary folder: MemAvailable of 1000 MiB; a
// cgroup v1 memory hierarchy mounted at /sys/fs/cgroup/memory whose group
// /jobs has 300 MiB left while its child /jobs/one has no limit of its own;
// a cgroup v2 hierarchy at /sys/fs/cgroup/unified, mounted from /base, where
// the process's group /base/a/b has 500 MiB left and its parent /base/a 200.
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
    Put(v2 + "/memory.current", "1\n");  // the mount's own root has no memory.max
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
}

}  // namespace
}  // namespace common
