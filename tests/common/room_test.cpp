// The reader of the system's memory limits (room.h), on sample texts and on
// a folder laid out like /proc and the cgroup mounts.
// Needs: a writable /tmp. Time and memory: small.
#include "common/room.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/common/fake_system.h"

namespace common {
namespace {

TEST(Room, MemAvailableReadAsBytes) {
  const char* meminfo =
      "MemTotal:       24576000 kB\nMemFree:        20000000 kB\n"
      "MemAvailable:   23000000 kB\nBuffers:           1000 kB\n";
  EXPECT_EQ(MemAvailable(meminfo), 23000000.0 * 1024);
  EXPECT_EQ(MemAvailable("MemTotal: 5 kB\nMemFree: 4 kB\n"), -1);  // older kernels
  EXPECT_EQ(MemAvailable(""), -1);
}

TEST(Room, VmSizeReadAsBytes) {
  EXPECT_EQ(VmSize("Name:\tquellar\nVmPeak:\t  9000 kB\nVmSize:\t    8000 kB\n"), 8000.0 * 1024);
  EXPECT_EQ(VmSize("Name:\tquellar\n"), -1);
}

TEST(Room, InactiveFilePagesOfTheWholeGroup) {
  const char* v1 = "cache 9\ninactive_file 5\nactive_file 4\ntotal_inactive_file 7\n";
  EXPECT_EQ(Dropped(v1, false), 7);  // the group and its children
  EXPECT_EQ(Dropped("anon 9\ninactive_anon 3\ninactive_file 5\nactive_file 1\n", true), 5);
  EXPECT_EQ(Dropped("", true), 0);
}

TEST_F(FakeSystem, RoomIsTheLeastUpTheTree) {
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

}  // namespace
}  // namespace common
