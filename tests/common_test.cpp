// The parsers of the system's memory limits, on sample texts.
#include <gtest/gtest.h>

#include "room.h"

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

TEST(Room, CgroupPathIsTheUnifiedLine) {
  EXPECT_EQ(CgroupPath("0::/user.slice/session-1.scope\n"), "/user.slice/session-1.scope");
  EXPECT_EQ(CgroupPath("12:memory:/docker/ab\n1:name=systemd:/x\n0::/\n"), "/");
  EXPECT_EQ(CgroupPath("4:memory:/process_api/6e0f\n1:cpu:/\n"), "");  // version 1 only
  EXPECT_EQ(CgroupPath(""), "");
}

TEST(Room, CgroupRoomIsMaxLessCurrent) {
  EXPECT_EQ(CgroupRoom("1073741824\n", "73741824\n"), 1000000000.0);
  EXPECT_EQ(CgroupRoom("1000\n", "5000\n"), 0);  // over the limit already
  EXPECT_EQ(CgroupRoom("max\n", "5000\n"), -1);
  EXPECT_EQ(CgroupRoom("", "5000\n"), -1);  // no such files
  EXPECT_EQ(CgroupRoom("12x\n", "5\n"), -1);
}

}  // namespace
