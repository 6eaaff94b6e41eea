// The team's size from affinity, quotas, the OpenMP ceilings, memory and
// --threads, and its start (threads.h); the OpenMP variables set aside
// before the runtime reads them.
// Needs: nothing. Time: O(environment) before main; O(size of the cgroup
// files); a tried start O(threads). Memory: O(threads + environment).
// Threads: the settings before main; TeamSize and the start from the thread
// that owns the run.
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
#include <cstring>
#include <vector>

#include "common/cgroup.h"
#include "common/guard.h"
#include "common/room.h"
#include "common/text.h"

extern char** environ;

namespace common {

namespace {

// What a thread of the team takes beyond the needs the passes count: its
// stack, its allocator's arena, its share of the work (bench/README.md).
constexpr double kThreadBytes = 384 << 10;

constexpr int kMostCeiling = 1000000;  // a larger OpenMP ceiling is none

// The threads' state, process-wide: what the settings found before main (the
// environment as the user gave it, the ceiling it sets), and the lock that
// holds the threads a tried start makes.
struct ThreadsState {
  char** given;  // a copy of the environment's entries as the program began
  int ceiling;   // 0: none
  pthread_mutex_t hold;
};
ThreadsState threads = {nullptr, 0, PTHREAD_MUTEX_INITIALIZER};

// The value in entry ("NAME=value") when its name is name, else nullptr;
// by hand, as no library function more is bound at every start.
const char* ValueOf(const char* entry, const char* name) {
  while (*name != '\0' && *entry == *name) ++entry, ++name;
  return *name == '\0' && *entry == '=' ? entry + 1 : nullptr;
}

// Whether text is word (lower case), in any case, with white space around it.
bool IsWord(const char* text, const char* word) {
  if (text == nullptr) return false;
  while (Blank(static_cast<unsigned char>(*text))) ++text;
  for (; *word != '\0'; ++word, ++text) {
    if ((*text | 0x20) != *word) return false;
  }
  while (Blank(static_cast<unsigned char>(*text))) ++text;
  return *text == '\0';
}

// Whether an environment entry is one of the OpenMP runtime's (GCC's libgomp
// reads OMP_*, GOMP_* and, for OpenACC, ACC_*), but for the tool interface
// (OMP_TOOL*), which libgomp does not read and LLVM's runtime does.
bool RuntimeVariable(const char* e) {
  if (e[0] == 'G') ++e;
  const bool omp = e[0] == 'O' && e[1] == 'M' && e[2] == 'P' && e[3] == '_';
  const bool tool = omp && e[4] == 'T' && e[5] == 'O' && e[6] == 'O' && e[7] == 'L';
  return (omp && !tool) || (e[0] == 'A' && e[1] == 'C' && e[2] == 'C' && e[3] == '_');
}

// Each of the runtime's variables leaves the environment; the ceiling of
// the threads and the wait policy are noted on the way.
void SetAsideRuntime(char* const* given, bool& spin) {
  int limit = 0, wanted = 0;
  for (char* const* e = given; *e != nullptr; ++e) {
    if (!RuntimeVariable(*e)) continue;
    if (const char* v = ValueOf(*e, "OMP_THREAD_LIMIT")) limit = ThreadCeiling(v, false);
    if (const char* v = ValueOf(*e, "OMP_NUM_THREADS")) wanted = ThreadCeiling(v, true);
    if (const char* v = ValueOf(*e, "OMP_WAIT_POLICY")) spin = IsWord(v, "active");
    char name[256];
    std::size_t len = 0;
    while ((*e)[len] != '=' && (*e)[len] != '\0' && len + 1 < sizeof name) {
      name[len] = (*e)[len];
      ++len;
    }
    name[len] = '\0';
    if ((*e)[len] == '=') unsetenv(name);
  }
  threads.ceiling = limit > 0 && wanted > 0 ? std::min(limit, wanted) : std::max(limit, wanted);
}

// libgomp reads its settings as the program loads, before main, and says
// on standard error what it makes of them (or ends the program on a thread
// it cannot start): so before it, the user's environment is kept aside for
// the programs a run starts, the ceiling it sets is noted, and every one of
// the runtime's variables goes. Waiting threads sleep unless the user asks
// them to spin (OMP_WAIT_POLICY=active): where another process has the
// CPUs, or under a hypervisor, a spinning waiter holds a CPU the work needs
// and each barrier then waits on threads that find no CPU free. No thread
// (libgomp's, std::thread's) gets a stack of more than kStackBytes, whatever
// the stack limit of the main thread says, which may be more than the
// system can map.
__attribute__((constructor(101))) void SetAside() {
  std::size_t count = 0;
  bool runtime = false;
  while (environ != nullptr && environ[count] != nullptr) {
    runtime = runtime || RuntimeVariable(environ[count]);
    ++count;
  }
  threads.given = static_cast<char**>(std::malloc((count + 1) * sizeof(char*)));
  if (threads.given == nullptr) return;
  for (std::size_t i = 0; i < count; ++i) threads.given[i] = environ[i];
  threads.given[count] = nullptr;
  bool spin = false;
  if (runtime) SetAsideRuntime(threads.given, spin);
  setenv("OMP_WAIT_POLICY", spin ? "ACTIVE" : "PASSIVE", 1);
  rlimit stack{};
  if (getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
      stack.rlim_cur <= static_cast<rlim_t>(kStackBytes)) {
    return;  // the threads' stacks, the size of this limit, are no larger
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, kStackBytes) == 0) pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
}

int Ceil(double x) { return x <= 0 ? 0 : static_cast<int>(std::ceil(x - 1e-9)); }

// A thread that lives until the one that started it lets go of hold.
void* WaitForRelease(void*) {
  pthread_mutex_lock(&threads.hold);
  pthread_mutex_unlock(&threads.hold);
  return nullptr;
}

// How many of want threads the system lets this process start now (tried
// only where a limit may say: each costs a thread's start), each with the
// stack libgomp gives its own: libgomp ends the program when it cannot start
// one, so it is asked for no more. They are all alive at once, as the
// team's will be.
int Startable(int want) {
  std::vector<pthread_t> started;
  pthread_mutex_lock(&threads.hold);
  for (int i = 0; i < want; ++i) {
    pthread_t th;
    if (pthread_create(&th, nullptr, WaitForRelease, nullptr) != 0) break;
    started.push_back(th);
  }
  pthread_mutex_unlock(&threads.hold);
  for (pthread_t th : started) pthread_join(th, nullptr);
  return static_cast<int>(started.size());
}

// Starts a team of want threads, with the guarded signals blocked, and tells
// how many the runtime gave.
int StartTeam(int want) {
  sigset_t block = GuardedSignals(), was;
  pthread_sigmask(SIG_BLOCK, &block, &was);
  if (ThreadsLimited()) want = 1 + Startable(want - 1);
  int given = 1;
  if (want > 1) {
    omp_set_dynamic(0);
#pragma omp parallel num_threads(want)
    {
#pragma omp master
      given = omp_get_num_threads();
    }
  }
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  return given;
}

}  // namespace

int ThreadCeiling(const char* text, bool list) {
  if (text == nullptr) return 0;
  long long first = 0;
  for (bool head = true;; head = false) {
    while (*text == ' ' || *text == '\t') ++text;
    if (*text < '0' || *text > '9') return 0;
    long long v = 0;
    while (*text >= '0' && *text <= '9') {
      v = std::min<long long>(10 * v + (*text++ - '0'), kMostCeiling);
    }
    if (v == 0) return 0;
    if (head) first = v;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '\0') return static_cast<int>(first);
    if (!list || *text != ',') return 0;
    ++text;
  }
}

int EnvironmentCeiling() { return threads.ceiling; }

char* const* UserEnvironment() { return threads.given != nullptr ? threads.given : environ; }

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
  if (threads.ceiling > 0) cores = std::min(cores, threads.ceiling);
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
  int want = team.asked > 0 ? team.asked : Cores();
  // Under a cap on address space a thread takes its whole stack of it, and
  // the team no more than half of what is left, for the needs of the passes
  // to come.
  rlimit as{};
  const bool capped = getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY;
  const double each = capped ? kThreadBytes + kStackBytes : kThreadBytes;
  if (want > 1) {
    // No more threads than the memory the checks leave over holds.
    const double spare = capped ? Spare() / 2 : Spare();
    if (spare >= 0 && spare / each < want - 1) want = 1 + static_cast<int>(spare / each);
  }
  // The team is made now, its threads inheriting this thread's mask with the
  // guarded signals blocked, and it is as many as the runtime gives (one,
  // inside another team). Every later region asks for exactly this many:
  // libgomp ends the threads a smaller region leaves out, and would make new
  // ones, with this thread's own mask, for a larger one.
  team.size = want > 1 ? StartTeam(want) : 1;
  Hold((team.size - 1) * each);
  return team.size;
}

}  // namespace common
