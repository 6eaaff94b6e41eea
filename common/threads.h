// The threads a run uses: by default one a CPU the process may run on, as
// its affinity says, and no more than the CPU quota of its cgroups allows
// (v1 cpu.cfs_quota_us over cpu.cfs_period_us, v2 cpu.max), rounded up, nor
// than a valid OMP_THREAD_LIMIT or OMP_NUM_THREADS; or as many as --threads
// asks. They start once, when a pass first wants more than one, with the
// signals the guard catches blocked, so that the guard runs on the thread
// that owns the outputs; the team is as many as the runtime then gives.
// The program owns its threads: before the OpenMP runtime reads its
// environment, every OMP_*, GOMP_* and ACC_* variable of the runtime is set
// aside (OMP_WAIT_POLICY kept when valid, PASSIVE otherwise), and no
// thread gets a stack of more than kStackBytes whatever the stack limit
// says; a program the run starts gets the environment as the user gave it.
// Needs: TeamSize from the thread that owns the run. Time: O(size of the
// cgroup files) once, and the team's start. Memory: the team's stacks.
#pragma once

#include <string>

namespace common {

// The stack a thread of a run gets at most (less where the stack limit is less).
constexpr long kStackBytes = 8L << 20;

// CPUs by affinity, quota and the OpenMP ceilings, at least 1; root as for
// CgroupDirs.
int Cores(const std::string& root = "");

// A cgroup v1 quota and period (microseconds, as the files hold them) or a
// v2 cpu.max text, in CPUs rounded up; 0 when they set no quota.
int QuotaCpus(const std::string& quota, const std::string& period);
int MaxCpus(const std::string& cpuMax);

// An OMP_THREAD_LIMIT or OMP_NUM_THREADS text as the ceiling it sets: a
// positive whole number (OMP_NUM_THREADS: the first of a comma-separated
// list of them), capped at a million; 0 when the text sets none (unset,
// empty, zero, negative, not such a number).
int ThreadCeiling(const char* text, bool list);

// The ceiling of this run's environment as the user gave it: the least of
// its valid OMP_THREAD_LIMIT and OMP_NUM_THREADS, 0 when neither sets one.
int EnvironmentCeiling();

// The environment as the user gave it, before the OpenMP variables were set
// aside: for a program the run starts (execve's envp, null-terminated).
char* const* UserEnvironment();

// Whether some limit may refuse the team its threads: a cgroup pids limit
// up the tree (root as for CgroupDirs), a cap on processes or address space,
// or strict memory overcommit. Only then are they tried first.
bool ThreadsLimited(const std::string& root = "");

// A run's threads: as many as asked (0: as Cores() gives), known and
// started at the first TeamSize(), and then as many as the runtime gave.
// Parallel work asks for no more.
struct Team {
  int asked = 0;
  int size = 0;  // 0 until known
};
int TeamSize(Team& team);

}  // namespace common
