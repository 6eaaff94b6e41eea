// The team's size from affinity, quotas, memory and --threads, and its start
// (threads.h).
// Needs: nothing. Time: O(size of the cgroup files); a tried start O(threads).
// Memory: O(threads).
#include "common/threads.h"

#include <omp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/cgroup.h"
#include "common/files.h"
#include "common/room.h"

namespace common {

namespace {

// libgomp reads its settings as the program loads, before main. Its waiting
// threads spin by default, and where another process has the CPUs, or under
// a hypervisor, a spinning waiter holds a CPU the work needs and every
// barrier takes milliseconds: unless the user says otherwise, they sleep.
__attribute__((constructor(101))) void Settings() { setenv("OMP_WAIT_POLICY", "PASSIVE", 0); }

// What a thread of the team takes beyond the needs the passes count: its
// stack, its allocator's arena, its share of the work (measured: tulm
// --no-table holds 180 to 350 KiB more a thread than alone).
constexpr double kThreadBytes = 384 << 10;

int Ceil(double x) { return x <= 0 ? 0 : static_cast<int>(std::ceil(x - 1e-9)); }

pthread_mutex_t hold = PTHREAD_MUTEX_INITIALIZER;

// A thread that lives until the one that started it lets go of hold.
void* Wait(void*) {
  pthread_mutex_lock(&hold);
  pthread_mutex_unlock(&hold);
  return nullptr;
}

// How many of want threads the system lets this process start now (tried
// only where a limit may say: it takes about 60 us a thread), each
// with the stack libgomp gives its own (the default): libgomp ends the
// program when it cannot start one, so it is asked for no more. They are all
// alive at once, as the team's will be.
int Startable(int want) {
  std::vector<pthread_t> started;
  pthread_mutex_lock(&hold);
  for (int i = 0; i < want; ++i) {
    pthread_t th;
    if (pthread_create(&th, nullptr, Wait, nullptr) != 0) break;
    started.push_back(th);
  }
  pthread_mutex_unlock(&hold);
  for (pthread_t th : started) pthread_join(th, nullptr);
  return static_cast<int>(started.size());
}

}  // namespace

int QuotaCpus(const std::string& quota, const std::string& period) {
  // cpu.cfs_quota_us is -1 for none, which Count does not read as a count.
  const double q = Count(quota), p = Count(period);
  return q > 0 && p > 0 ? std::max(1, Ceil(q / p)) : 0;
}

int MaxCpus(const std::string& cpuMax) {
  // "max 100000" for none, "200000 100000" for two CPUs.
  std::string text = cpuMax;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t space = text.find(' ');
  if (space == std::string::npos) return 0;
  return QuotaCpus(text.substr(0, space), text.substr(space + 1));
}

int Cores(const std::string& root) {
  int cores = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (root.empty() && sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
  if (cores <= 0) cores = std::max(1, omp_get_num_procs());
  for (const CgroupDir& d : CgroupDirs(root, "cpu")) {
    const int quota =
        d.v2 ? MaxCpus(Slurp(d.path + "/cpu.max"))
             : QuotaCpus(Slurp(d.path + "/cpu.cfs_quota_us"), Slurp(d.path + "/cpu.cfs_period_us"));
    if (quota > 0) cores = std::min(cores, quota);
  }
  return std::max(1, cores);
}

bool ThreadsLimited(const std::string& root) {
  for (const CgroupDir& d : CgroupDirs(root, "pids")) {
    const std::string most = Slurp(d.path + "/pids.max");
    if (!most.empty() && most != "max\n") return true;
  }
  if (!root.empty()) return false;
  rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur != RLIM_INFINITY) return true;
  if (geteuid() != 0 && (getrlimit(RLIMIT_NPROC, &lim) != 0 || lim.rlim_cur != RLIM_INFINITY)) {
    return true;
  }
  return Slurp("/proc/sys/vm/overcommit_memory") == "2\n";
}

int TeamSize(Team& team) {
  if (team.size > 0) return team.size;
  team.size = team.asked > 0 ? team.asked : Cores();
  if (team.size > 1) {
    // No more threads than the memory the checks leave over holds.
    const double spare = Spare();
    if (spare >= 0 && spare / kThreadBytes < team.size - 1) {
      team.size = 1 + static_cast<int>(spare / kThreadBytes);
    }
  }
  if (team.size > 1) {
    // The team is made now, its threads inheriting this thread's mask with
    // the guarded signals blocked. Every later region asks for exactly this
    // many: libgomp ends the threads a smaller region leaves out, and would
    // make new ones, with this thread's own mask, for a larger one.
    sigset_t block = GuardedSignals(), was;
    pthread_sigmask(SIG_BLOCK, &block, &was);
    if (ThreadsLimited()) team.size = 1 + Startable(team.size - 1);
    omp_set_dynamic(0);
#pragma omp parallel num_threads(team.size)
    {}
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    Hold((team.size - 1) * kThreadBytes);
  }
  return team.size;
}

}  // namespace common
