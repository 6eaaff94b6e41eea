// A folder laid out like /proc and the cgroup mounts, for the readers of
// the system's limits (room.h, threads.h): FakeSystem.
// Needs: a writable /tmp. Time and memory: small.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/room.h"
#include "testkit/run_in_dir.h"

namespace common {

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
    PutFile("/proc/meminfo", "MemTotal: 2000000 kB\nMemAvailable: 1024000 kB\n");
    PutFile("/proc/self/mountinfo",
            "22 1 0:21 / /proc rw - proc proc rw\n"
            "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
            "42 32 0:39 /base /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n");
    const std::string v1 = "/sys/fs/cgroup/memory", v2 = "/sys/fs/cgroup/unified";
    PutFile(v1 + "/memory.limit_in_bytes", "9223372036854771712\n");  // no limit
    PutFile(v1 + "/memory.usage_in_bytes", "5000000000\n");
    PutFile(v1 + "/jobs/memory.limit_in_bytes", std::to_string(400 << 20) + "\n");
    PutFile(v1 + "/jobs/memory.usage_in_bytes", std::to_string(100 << 20) + "\n");
    PutFile(v1 + "/jobs/one/memory.limit_in_bytes", "9223372036854771712\n");
    PutFile(v1 + "/jobs/one/memory.usage_in_bytes", std::to_string(50 << 20) + "\n");
    PutFile(v1 + "/cache/memory.limit_in_bytes", std::to_string(400 << 20) + "\n");
    PutFile(v1 + "/cache/memory.usage_in_bytes", std::to_string(390 << 20) + "\n");
    PutFile(v1 + "/cache/memory.stat",
            "inactive_file 1\ntotal_inactive_file " + std::to_string(90 << 20) + "\n");
    PutFile(v2 + "/memory.current", "1\n");  // the mount's own root has no memory.max
    PutFile(v2 + "/c/memory.max", std::to_string(300 << 20) + "\n");
    PutFile(v2 + "/c/memory.current", std::to_string(290 << 20) + "\n");
    PutFile(v2 + "/c/memory.stat",
            "inactive_anon 5\ninactive_file " + std::to_string(40 << 20) + "\n");
    PutFile(v2 + "/a/memory.max", std::to_string(300 << 20) + "\n");
    PutFile(v2 + "/a/memory.current", std::to_string(100 << 20) + "\n");
    PutFile(v2 + "/a/b/memory.max", "max\n");
    PutFile(v2 + "/a/b/memory.current", std::to_string(10 << 20) + "\n");
  }
  void TearDown() override { Shell("/", "rm -rf '" + root_ + "'"); }

  void PutFile(const std::string& path, const std::string& text) {
    std::string dir = (root_ + path).substr(0, (root_ + path).rfind('/'));
    Shell("/", "mkdir -p '" + dir + "'");
    std::ofstream(root_ + path) << text;
  }
  double MiBs(const std::string& cgroup) {
    PutFile("/proc/self/cgroup", cgroup);
    return Room(root_) / (1 << 20);
  }
  std::string root_;
};

}  // namespace common
