// The threads a run uses: by default one a CPU the process may run on, as
// its affinity says, and no more than the CPU quota of its cgroups allows
// (v1 cpu.cfs_quota_us over cpu.cfs_period_us, v2 cpu.max), rounded up; or
// as many as --threads asks. They start once, when a pass first wants more
// than one, with the signals the guard catches blocked, so that the guard
// runs on the thread that owns the outputs.
// Needs: TeamSize from the thread that owns the run. Time: O(size of the
// cgroup files) once, and the team's start. Memory: the team's stacks.
#pragma once

#include <string>

namespace common {

// CPUs by affinity and quota, at least 1; root as for CgroupDirs.
int Cores(const std::string& root = "");

// A cgroup v1 quota and period (microseconds, as the files hold them) or a
// v2 cpu.max text, in CPUs rounded up; 0 when they set no quota.
int QuotaCpus(const std::string& quota, const std::string& period);
int MaxCpus(const std::string& cpuMax);

// Whether some limit may refuse the team its threads: a cgroup pids limit
// up the tree (root as for CgroupDirs), a cap on processes or address space,
// or strict memory overcommit. Only then are they tried first.
bool ThreadsLimited(const std::string& root = "");

// A run's threads: as many as asked (0: as Cores() gives), known and
// started at the first TeamSize(). Parallel work asks for no more.
struct Team {
  int asked = 0;
  int size = 0;  // 0 until known
};
int TeamSize(Team& team);

}  // namespace common
