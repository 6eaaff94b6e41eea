// The search (stress.h): its options, the cases drawn and tried on the
// team, the shrinking, and what it says and keeps at the end.
// Needs: an Oracle safe from any thread; the search's folder (run.h).
// Time: a run of COMMAND and a right answer a case; shrinking, the cases a
// step makes (each leaf, each edge, the parameter) a round. Memory: a few
// answers a thread. Threads: -T (one a CPU), one COMMAND each.
#include "common/stress/stress.h"

#include <fcntl.h>
#include <omp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <tuple>

#include "common/stress/case.h"
#include "common/stress/run.h"
#include "common/temp.h"
#include "common/text.h"
#include "common/threads.h"

namespace common {

namespace {

constexpr long long kMostRuns = 1LL << 40;
constexpr std::int64_t kBoundSlack = 1 << 20;  // bytes an answer may run past a few times the right one's
constexpr int kBoundTimes = 4;

// A case and how COMMAND did on it.
struct Tried {
  ParentList list;
  std::string text;   // the input's bytes
  std::string right;  // this program's answer
  Mismatch miss = Mismatch::kSame;
  std::string what;  // the difference in words
  int node = 0, size = 0;
  Ran ran;
};

// What the search's threads share while they run cases.
struct Race {
  std::atomic<std::uint64_t> first{~0ULL};  // the lowest index that differs so far
  std::atomic<long long> done{0};           // runs finished
  std::atomic<int> unstartable{0};          // errno of a run that could not start COMMAND
  std::atomic<bool> exec{false};            // its exec failed (else its folder or its set-up)
  std::mutex lock;                          // over the case found
  std::mutex calls;                         // the oracle's calls, one at a time
};

std::uint64_t Scramble(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

bool Integer(const std::string& s, long long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(s.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// "N" or "LO..HI".
bool Interval(const std::string& s, long long& low, long long& high) {
  const std::size_t dots = s.find("..");
  if (dots == std::string::npos) {
    if (!Integer(s, low)) return false;
    high = low;
    return true;
  }
  return Integer(s.substr(0, dots), low) && Integer(s.substr(dots + 2), high) && low <= high;
}

// Whether found and right hold the same words, each found word right's
// digits (leading zeros aside) or the same letters.
bool SameWords(const std::string& found, const std::string& right) {
  std::size_t i = 0, j = 0;
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  for (;;) {
    while (i < found.size() && blank(found[i])) ++i;
    while (j < right.size() && blank(right[j])) ++j;
    if (i == found.size() || j == right.size()) return i == found.size() && j == right.size();
    std::size_t a = i, b = j;
    while (a < found.size() && !blank(found[a])) ++a;
    while (b < right.size() && !blank(right[b])) ++b;
    std::size_t f = i;
    if (right[j] >= '0' && right[j] <= '9') {
      while (f + 1 < a && found[f] == '0') ++f;
    }
    if (a - f != b - j || found.compare(f, a - f, right, j, b - j) != 0) return false;
    i = a;
    j = b;
  }
}

std::string SecondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", s);
  return buf;
}

// How a run ended, in words.
std::string Ending(const Ran& ran, const StressArgs& a) {
  if (ran.late) return "no end within " + SecondsText(a.timeout);
  if (ran.signal != 0) {
    const char* abbrev = sigabbrev_np(ran.signal);
    return std::string("killed by SIG") + (abbrev != nullptr ? abbrev : std::to_string(ran.signal).c_str());
  }
  return "exit status " + std::to_string(ran.status);
}

// f(), with calls held, on a team of one thread of its own: how the search
// calls the oracle from any of its threads. "" when memory ran out.
std::string OneAtATime(std::mutex& calls, const std::function<std::string()>& f) {
  std::lock_guard<std::mutex> hold(calls);
  std::string out;
#pragma omp parallel num_threads(1)
  {
    try {
      out = f();
    } catch (const std::bad_alloc&) {
      out.clear();
    }
  }
  return out;
}

// COMMAND on the case t holds; fills t's outcome.
void Try(const Oracle& o, const StressArgs& a, const Command& c, Runner& r, std::mutex& calls,
         Tried& t) {
  t.text = ListText(t.list);
  t.right = OneAtATime(calls, [&] { return o.expect(t.text); });
  RunLimits l;
  l.timeout = a.timeout;
  l.bound = kBoundTimes * static_cast<std::int64_t>(t.right.size()) + kBoundSlack;
  l.memory = a.memory << 20;
  t.ran = RunOnce(r, c, l, o.input, t.text, o.output);
  t.miss = Mismatch::kSame;
  t.what.clear();
  t.node = t.size = 0;
  if (t.ran.stopped || t.ran.failed != 0) return;
  if (t.ran.late) {
    t.miss = Mismatch::kLate;
    t.what = Ending(t.ran, a);
  } else if (t.ran.endless) {
    t.miss = Mismatch::kEndless;
    t.what = "its answer runs past " + std::to_string(l.bound) + " bytes";
  } else if (t.ran.signal != 0 || t.ran.status != 0) {
    t.miss = Mismatch::kCrash;
    t.what = Ending(t.ran, a);
  } else if (a.tokens ? !SameWords(t.ran.answer, t.right) : t.ran.answer != t.right) {
    t.what = OneAtATime(
        calls, [&] { return o.compare(t.text, t.right, t.ran.answer, a.tokens, t.node, t.size); });
    if (!t.what.empty()) t.miss = Mismatch::kWrong;
  }
}

// The lowest index i below count for which COMMAND differs on make(i) as
// want says (any difference when want is kSame), every lower one tried too:
// ~0 when none does. On threads threads, one COMMAND each; the same index
// whatever their number. found gets that case.
template <class Make>
std::uint64_t FirstDiffering(const Oracle& o, const StressArgs& a, const Command& c,
                             std::vector<Runner>& runners, std::uint64_t count, double until,
                             Mismatch want, const Make& make, Race& race, Tried& found) {
  race.first.store(~0ULL);
#pragma omp parallel num_threads(static_cast<int>(runners.size()))
#pragma omp single
  for (std::uint64_t i = 0; i < count; ++i) {
    if (i >= race.first.load() || Stopped() != 0 || race.unstartable.load() != 0) break;
    if (until > 0 && Clock() >= until) break;
#pragma omp task firstprivate(i)
    try {
      if (i < race.first.load() && Stopped() == 0 && race.unstartable.load() == 0) {
        Tried t;
        t.list = make(i);
        Try(o, a, c, runners[static_cast<std::size_t>(omp_get_thread_num())], race.calls, t);
        if (t.ran.failed != 0) {
          race.exec.store(t.ran.exec);
          race.unstartable.store(t.ran.failed);
        }
        if (!t.ran.stopped && t.ran.failed == 0) {
          const long long done = race.done.fetch_add(1) + 1;
          if (t.miss != Mismatch::kSame && (want == Mismatch::kSame || t.miss == want)) {
            std::lock_guard<std::mutex> hold(race.lock);
            if (i < race.first.load()) {
              race.first.store(i);
              found = std::move(t);
            }
          }
          ProgressAt(static_cast<double>(done));
        }
      }
    } catch (const std::bad_alloc&) {  // no exception leaves a task
      race.unstartable.store(ENOMEM);
    }
  }
  return race.first.load();
}

}  // namespace

int MemoryFile(int* fd, const std::string& bytes) {
  if (*fd < 0) *fd = memfd_create("case", MFD_CLOEXEC);
  if (*fd < 0 || ftruncate(*fd, 0) != 0) return -1;
  std::size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t w = pwrite(*fd, bytes.data() + put, bytes.size() - put, static_cast<off_t>(put));
    if (w <= 0) return -1;
    put += static_cast<std::size_t>(w);
  }
  return lseek(*fd, 0, SEEK_SET) == 0 ? *fd : -1;
}

namespace {

// --runs, --seconds and --timeout into a; "" or the usage error.
std::string TimesOf(const Args& args, StressArgs& a) {
  if (!args.runs.empty() && !args.seconds.empty()) return "--runs and --seconds do not go together";
  if (!args.runs.empty()) {
    long long v = 0;
    if (!WholeNumber(args.runs, 1, kMostRuns, v)) return "option --runs needs a number of at least 1";
    a.runs = v;
  }
  for (const auto& [given, into, name] :
       {std::make_tuple(&args.seconds, &a.seconds, "--seconds"),
        std::make_tuple(&args.timeout, &a.timeout, "--timeout")}) {
    if (given->empty()) continue;
    char* end = nullptr;
    const double d = std::strtod(given->c_str(), &end);
    if (*end != '\0' || !(d > 0) || d > 1e7) {
      return std::string("option ") + name + " needs a number of seconds above 0";
    }
    *into = d;
  }
  if (!args.seconds.empty()) a.runs = kMostRuns;
  return "";
}

// --seed, --nodes and --param into a, --nodes within what o takes; "" or
// the usage error.
std::string TreesOf(const Oracle& o, const Args& args, StressArgs& a) {
  if (!args.seed.empty()) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long u = std::strtoull(args.seed.c_str(), &end, 10);
    if (args.seed[0] == '-' || *end != '\0' || errno != 0) {
      return "option --seed needs a number from 0 to 18446744073709551615";
    }
    a.seed = u;
  }
  long long v = 0, w = 0;
  if (!args.nodes.empty()) {
    if (!Interval(args.nodes, v, w) || v < 1 || w > o.mostNodes) {
      return "option --nodes needs N or LO..HI within 1.." + std::to_string(o.mostNodes);
    }
    a.low = static_cast<int>(v);
    a.high = static_cast<int>(w);
  }
  if (!args.param.empty()) {
    if (!Interval(args.param, v, w) || v < -2147483647LL - 1 || w > 2147483647LL) {
      return "option --param needs a value or LO..HI";
    }
    a.param = true;
    a.paramLow = v;
    a.paramHigh = w;
  }
  return "";
}

// --shapes into a (every shape when it is not given); "" or the usage error.
std::string ShapesOf(const Args& args, StressArgs& a) {
  if (args.shapes.empty()) {
    for (int k = 0; k < kShapeCount; ++k) a.shapes.push_back(kShapeNames[k]);
    return "";
  }
  for (std::size_t at = 0;;) {
    const std::size_t comma = args.shapes.find(',', at);
    const std::string shape =
        args.shapes.substr(at, comma == std::string::npos ? comma : comma - at);
    if (ShapeIndex(shape) < 0) return "unknown shape '" + shape + "' in --shapes";
    a.shapes.push_back(shape);
    if (comma == std::string::npos) return "";
    at = comma + 1;
  }
}

}  // namespace

std::string StressArgsOf(const Oracle& o, const Args& args, StressArgs& a) {
  a.folder = args.caseFolder.empty() ? o.folder : args.caseFolder;
  a.quirks = args.quirks;
  a.tokens = args.tokens;
  a.threads = args.threads;
  a.show = args.show;
  a.command = args.command;
  std::string why = TimesOf(args, a);
  if (why.empty()) why = TreesOf(o, args, a);
  if (why.empty()) why = ShapesOf(args, a);
  if (!why.empty()) return why;
  if (!args.memory.empty()) {
    long long v = 0;
    if (!WholeNumber(args.memory, 1, 1LL << 30, v)) return "option --memory needs MiB, at least 1";
    a.memory = v;
  }
  while (a.folder.size() > 1 && a.folder.back() == '/') a.folder.pop_back();
  return "";
}

ParentList DrawCase(const Oracle& o, const StressArgs& a, std::uint64_t seed) {
  const std::uint64_t shapes = a.shapes.size();
  Wanted w;
  w.shape = a.shapes[seed % shapes];
  w.nodes = a.low + static_cast<long long>((seed / shapes) % static_cast<std::uint64_t>(a.high - a.low + 1));
  long long low = 0, high = 0;
  (a.param ? o.params : o.usual)(static_cast<int>(w.nodes), low, high);
  if (a.param) {
    // The nearest value the rules allow when the asked range holds none.
    const long long l = std::max(low, a.paramLow), h = std::min(high, a.paramHigh);
    if (l <= h) {
      low = l;
      high = h;
    } else {
      low = high = a.paramLow > high ? high : low;
    }
  }
  std::vector<long long> apart;
  for (long long v : o.apart(static_cast<int>(w.nodes))) {
    if (v >= low && v <= high) apart.push_back(v);
  }
  const std::uint64_t h = Scramble(seed);
  if (!apart.empty() && h % 2 == 0) {
    w.param = apart[(h / 2) % apart.size()];
  } else {
    w.param = low + static_cast<long long>((h / 2) % static_cast<std::uint64_t>(high - low + 1));
  }
  w.seed = seed;
  w.quirks = a.quirks;
  w.rules = o.rules;
  return MakeList(w);
}

std::vector<ParentList> Shrinks(const Oracle& o, const ParentList& list, long long low) {
  std::vector<ParentList> out;
  const int count = list.count;
  const bool tulm = o.rules == kTulm;
  std::vector<int> asChild(static_cast<std::size_t>(count) + 1, 0),
      asParent(static_cast<std::size_t>(count) + 1, 0);
  for (const Pair& p : list.pairs) {
    if (p.child >= 1 && p.child <= count) ++asChild[static_cast<std::size_t>(p.child)];
    if (p.parent >= 1 && p.parent <= count) ++asParent[static_cast<std::size_t>(p.parent)];
  }
  // v gone (its one pair as a child dropped, its children given to its
  // parent), the numbers above it one lower.
  auto without = [&](int v) {
    ParentList l;
    l.count = count - 1;
    l.param = list.param;
    if (tulm) l.param = list.param == count ? count - 1 : std::min(list.param, count - 1);
    int up = 0;
    for (const Pair& p : list.pairs) {
      if (p.child == v) up = p.parent;
    }
    auto renumber = [&](int x) { return x > v ? x - 1 : x; };
    for (const Pair& p : list.pairs) {
      if (p.child == v) continue;
      l.pairs.push_back({renumber(p.parent == v ? up : p.parent), renumber(p.child)});
    }
    return l;
  };
  if (count > 1) {
    for (int pass = 0; pass < 2; ++pass) {  // the leaves, then the inner nodes
      for (int v = 1; v <= count; ++v) {
        const std::size_t k = static_cast<std::size_t>(v);
        if ((tulm && v == 1) || asChild[k] != 1 || (asParent[k] == 0) != (pass == 0)) continue;
        out.push_back(without(v));
      }
    }
  }
  const long long halved = low + (static_cast<long long>(list.param) - low) / 2;
  if (halved < list.param) {
    ParentList l = list;
    l.param = static_cast<int>(halved);
    out.push_back(l);
  }
  return out;
}

namespace {

// What the search found: the first case that differs (first, ~0 when none
// does) and what shrinking made of it, and the runs each counted.
struct Finding {
  std::uint64_t first = ~0ULL;  // its index from the first seed
  long long searched = 0;       // runs of the search
  long long shrinking = 0;      // runs of the shrinking, as one thread makes them
  int from = 0;                 // nodes of the case as found
  Tried found;                  // the case as shrunk so far
};

// The options read, COMMAND found and the search's folder made: -1 when the
// search may start, else the status (a usage error or a COMMAND that cannot
// be started said).
int StartSearch(const Oracle& o, const Args& args, char** env, StressArgs& a, Command& c) {
  const std::string why = StressArgsOf(o, args, a);
  if (!why.empty()) {
    std::fprintf(stderr, "%s: %s; %s\n", o.prog, why.c_str(),
                 Usage(o.prog, o.rules, kStressing).c_str());
    return 2;
  }
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) {
    std::fprintf(stderr, "%s: cannot tell the current folder: %s\n", o.prog, std::strerror(errno));
    return 2;
  }
  const std::string missing = FindCommand(c, a.command, UserEnvironment(), here);
  if (!missing.empty()) {
    std::fprintf(stderr, "%s: %s: %s\n", o.prog, a.command[0].c_str(), missing.c_str());
    return 2;
  }
  const std::string cannot = StartRuns(o.prog, env);
  if (!cannot.empty()) {
    std::fprintf(stderr, "%s: %s\n", o.prog, cannot.c_str());
    return 2;
  }
  return -1;
}

// Shrinking f's case: each round the first step, in order, that still
// differs in the same way, until none does; the runs a single thread would
// make are counted.
void ShrinkFound(const Oracle& o, const StressArgs& a, const Command& c,
                 std::vector<Runner>& runners, Race& race, Finding& f) {
  long long low = 0, high = 0;
  (a.param ? o.params : o.usual)(1, low, high);
  if (a.param) low = std::max(low, a.paramLow);
  Tried next;
  for (;;) {
    if (Stopped() != 0 || race.unstartable.load() != 0) return;
    const std::vector<ParentList> steps = Shrinks(o, f.found.list, low);
    ProgressStart(static_cast<double>(steps.size()), "shrinking runs");
    race.done.store(0);
    const std::uint64_t j = FirstDiffering(
        o, a, c, runners, steps.size(), 0, f.found.miss, [&](std::uint64_t i) { return steps[i]; },
        race, next);
    if (Stopped() != 0 || race.unstartable.load() != 0) return;
    if (j == ~0ULL) {
      f.shrinking += static_cast<long long>(steps.size());
      return;
    }
    f.shrinking += static_cast<long long>(j) + 1;
    f.found = std::move(next);
  }
}

// The search's end when a COMMAND could not be started: said; status 2.
int SayUnstartable(const Oracle& o, const std::string& name, const Race& race) {
  const char* why = std::strerror(race.unstartable.load());
  if (race.exec.load()) {
    std::fprintf(stderr, "%s: %s: cannot be started: %s\n", o.prog, name.c_str(), why);
  } else {
    std::fprintf(stderr, "%s: cannot run %s: its folder cannot be made ready: %s\n", o.prog,
                 name.c_str(), why);
  }
  return 2;
}

// The search's end when signal sig stopped it: said, then this process ends by
// that signal.
int SayStopped(const Oracle& o, int sig, const StressArgs& a, const Finding& f) {
  const char* abbrev = sigabbrev_np(sig);
  std::string how = std::string("stopped by SIG") + (abbrev != nullptr ? abbrev : "?") + " after " +
                    Counted(f.searched + f.shrinking, "run", "runs");
  if (f.first == ~0ULL) {
    how += " (seeds from " + std::to_string(a.seed) + "), no difference found";
  } else {
    how += ", shrinking the difference at seed " + std::to_string(a.seed + f.first) + " (" +
           Counted(f.from, "node", "nodes") + ", " + std::to_string(f.found.list.count) +
           " so far); no case kept";
  }
  std::fprintf(stderr, "%s: %s\n", o.prog, how.c_str());
  signal(sig, SIG_DFL);
  raise(sig);
  return 128 + sig;
}

// The report of a case kept: the verdict line, how COMMAND ended and what it
// said, where the case was found and how it shrank, and how to run it again.
std::string CaseReport(const Oracle& o, const StressArgs& a, const Command& c, const Finding& f,
                       const std::string& verdict) {
  const Tried& t = f.found;
  std::string report = std::string(o.prog) + ": " + verdict + t.what + "\n";
  report += "how it ended: " + Ending(t.ran, a) + "\n";
  if (!t.ran.errors.empty()) {
    report += "the first lines of its standard error:\n";
    std::size_t at = 0;
    for (int line = 0; line < 10 && at < t.ran.errors.size(); ++line) {
      const std::size_t end = t.ran.errors.find('\n', at);
      report += "  " + t.ran.errors.substr(at, end == std::string::npos ? end : end - at) + "\n";
      at = end == std::string::npos ? t.ran.errors.size() : end + 1;
    }
  }
  report += "seed " + std::to_string(a.seed + f.first) + ": found after " +
            Counted(static_cast<long long>(f.first) + 1, "run", "runs") + " from seed " +
            std::to_string(a.seed) + ", shrunk from " + Counted(f.from, "node", "nodes") + " to " +
            Counted(t.list.count, "node", "nodes") + " in " + Counted(f.shrinking, "run", "runs") +
            "\n";
  std::string again = "cd " + ShellWord(a.folder) + " && " + ShellWord(c.path);
  for (std::size_t i = 1; i < c.words.size(); ++i) again += " " + ShellWord(c.words[i]);
  report += "to run it again: " + again + " < " + o.input + "\n";
  return report;
}

// The case f found kept in its folder and said in one line; status 1.
int KeepFound(const Oracle& o, const StressArgs& a, const Command& c, const Finding& f,
              std::mutex& calls) {
  const Tried& t = f.found;
  const std::string verdict =
      a.command[0] + " differs on a tree of " + Counted(t.list.count, "node", "nodes") + " (seed " +
      std::to_string(a.seed + f.first) + ", shrunk from " + Counted(f.from, "node", "nodes") +
      " in " + Counted(f.shrinking, "run", "runs") + "): ";
  CaseFiles k;
  k.input = t.text;
  k.right = t.right;
  k.found = t.ran.answer;
  k.report = CaseReport(o, a, c, f, verdict);
  if (o.picture != nullptr) {
    k.drawing = OneAtATime(calls, [&] { return o.picture(t.text, t.node, t.size); });
  }
  const std::string failed = KeepCase(o, a.folder, k);
  // The line names the first difference; the report has the rest.
  const std::string headline = t.what.substr(0, t.what.find("; "));
  if (!failed.empty()) {
    std::fprintf(stderr, "%s: %s%s; %s\n", o.prog, verdict.c_str(), headline.c_str(), failed.c_str());
    return 1;
  }
  std::fprintf(stderr, "%s: %s%s; the case is in %s/\n", o.prog, verdict.c_str(), headline.c_str(),
               a.folder.c_str());
  return 1;
}

}  // namespace

int Stress(const Oracle& o, const Args& args, char** env) {
  StressArgs a;
  Command c;
  const int status = StartSearch(o, args, env, a, c);
  if (status >= 0) return status;
  const int threads = a.threads > 0 ? a.threads : Cores();
  std::vector<Runner> runners(static_cast<std::size_t>(threads));
  ProgressSetup(o.prog, a.show, env);
  ProgressStart(a.seconds > 0 ? 0 : static_cast<double>(a.runs), "runs");
  Race race;
  Finding f;
  const double until = a.seconds > 0 ? Clock() + a.seconds : 0;
  f.first = FirstDiffering(
      o, a, c, runners, static_cast<std::uint64_t>(a.runs), until, Mismatch::kSame,
      [&](std::uint64_t i) { return DrawCase(o, a, a.seed + i); }, race, f.found);
  f.searched = race.done.load();
  f.from = f.found.list.count;
  if (f.first != ~0ULL) ShrinkFound(o, a, c, runners, race, f);
  for (Runner& r : runners) EndRuns(r);
  const int stopped = FinishRuns();
  ProgressEnd();
  if (race.unstartable.load() != 0) return SayUnstartable(o, a.command[0], race);
  if (stopped != 0) return SayStopped(o, stopped, a, f);
  if (f.first == ~0ULL) {
    std::fprintf(
        stderr, "%s: %s agrees on %s (trees of %d to %d nodes, seeds %llu to %llu)\n", o.prog,
        a.command[0].c_str(), Counted(f.searched, "run", "runs").c_str(), a.low, a.high,
        static_cast<unsigned long long>(a.seed),
        static_cast<unsigned long long>(a.seed + static_cast<std::uint64_t>(f.searched) - 1));
    return 0;
  }
  return KeepFound(o, a, c, f, race.calls);
}

}  // namespace common
