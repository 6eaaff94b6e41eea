// The parsers of the system's memory limits, on sample texts.
#include <gtest/gtest.h>

#include "room.h"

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

}  // namespace
}  // namespace common
