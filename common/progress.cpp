// The progress line (progress.h) over one process-wide state.
// Needs: ProgressSetup before the rest. Time: O(1) a call; a drawing at
// most ten times a second. Memory: O(1). Threads: ProgressAt from any.
#include "common/progress.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace common {

namespace {

constexpr double kDelay = 1.0;   // seconds before a terminal first shows the line, by default
constexpr double kRedraw = 0.1;  // seconds between two drawings at least
constexpr int kSteps = 10;       // plain lines: one per tenth of the work

// The progress line's state, one for the process: set up by the thread that
// owns the run, read by ProgressAt from any thread (the plain lines under
// stepping) and by ProgressErase from the signal guard's handler (drawn).
struct ProgressState {
  const char* prog = "";
  bool terminal = false;  // redrawn in place
  bool plain = false;     // a line per tenth
  double begun = 0;       // when the run began
  double delay = kDelay;  // seconds before a terminal first shows the line
  double total = 0;       // units of work of the phase
  double startAt = 0;     // when the phase began
  double lastDraw = 0;    // when the line was last drawn
  int step = 0;           // plain lines printed in this phase
  std::mutex stepping;    // one plain line at a time, in order
  pthread_t owner;        // the thread that set the line up: only it draws on a terminal
  const char* unit = "";
  volatile sig_atomic_t drawn = 0;  // a terminal line is on the screen
};
ProgressState progress;

// "1.23 GB/s" or "4.5 M labels/s".
void Rate(char* s, std::size_t len, double perSecond) {
  static const char* const kPrefix[] = {"", "k", "M", "G", "T"};
  int p = 0;
  while (perSecond >= 1000 && p < 4) {
    perSecond /= 1000;
    ++p;
  }
  if (std::strcmp(progress.unit, "B") == 0) {
    std::snprintf(s, len, "%.3g %sB/s", perSecond, kPrefix[p]);
  } else {
    std::snprintf(s, len, "%.3g %s%s%s/s", perSecond, kPrefix[p], p > 0 ? " " : "", progress.unit);
  }
}

// "3 s", "2 min 5 s", "1 h 2 min".
void Span(char* s, std::size_t len, double seconds) {
  const long long t = static_cast<long long>(seconds + 0.5);
  if (t < 60) {
    std::snprintf(s, len, "%lld s", t);
  } else if (t < 3600) {
    std::snprintf(s, len, "%lld min %lld s", t / 60, t % 60);
  } else {
    std::snprintf(s, len, "%lld h %lld min", t / 3600, t / 60 % 60);
  }
}

void DrawLine(double done, double now) {
  const double spent = now - progress.startAt;
  const double rate = spent > 0 ? done / spent : 0;
  const double percent = progress.total > 0 ? 100.0 * done / progress.total : 100.0;
  char r[40], left[40], line[160];
  Rate(r, sizeof r, rate);
  if (rate > 0) {
    Span(left, sizeof left, (progress.total - done) / rate);
  } else {
    std::snprintf(left, sizeof left, "?");
  }
  const int len =
      std::snprintf(line, sizeof line, "%s%s: %.0f%% %s, %s left%s", progress.terminal ? "\r" : "",
                    progress.prog, percent, r, left, progress.terminal ? "\033[K" : "\n");
  if (len > 0 && write(2, line, static_cast<std::size_t>(len)) > 0 && progress.terminal)
    progress.drawn = 1;
}

// TREES_PROGRESS_DELAY in env, seconds, when it is a number of at least 0;
// else kDelay. (Read from main's environment, not with getenv, whose symbol
// lookup would cost every run of quellar at its start.)
double Delay(char** env) {
  static const char kName[] = "TREES_PROGRESS_DELAY=";
  for (char** e = env; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, kName, sizeof kName - 1) != 0) continue;
    const char* text = *e + sizeof kName - 1;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return *text != '\0' && *end == '\0' && v >= 0 ? v : kDelay;
  }
  return kDelay;
}

}  // namespace

void ProgressSetup(const char* name, Show show, char** env) {
  progress.prog = name;
  progress.terminal = show != Show::kNever && isatty(2) == 1;
  progress.plain = show == Show::kAlways && !progress.terminal;
  progress.owner = pthread_self();
  if (progress.terminal) progress.delay = Delay(env);
  progress.begun = Clock();
}

void ProgressStart(double work, const char* what) {
  progress.total = work;
  progress.unit = what;
  progress.startAt = Clock();
  progress.step = 0;
}

void ProgressAt(double done) {
  if (progress.plain) {
    const int now = progress.total > 0 ? static_cast<int>(kSteps * done / progress.total) : kSteps;
    std::lock_guard<std::mutex> lock(progress.stepping);
    if (now > progress.step && now < kSteps) {
      progress.step = now;
      DrawLine(done, Clock());
    }
    return;
  }
  if (!progress.terminal || pthread_equal(pthread_self(), progress.owner) == 0) return;
  const double now = Clock();
  if (now - progress.begun < progress.delay || now - progress.lastDraw < kRedraw) return;
  progress.lastDraw = now;
  DrawLine(done, now);
}

double Clock() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void ProgressEnd() { ProgressErase(); }

void ProgressErase() {
  if (progress.drawn == 0) return;
  progress.drawn = 0;
  const char kErase[] = "\r\033[K";
  if (write(2, kErase, sizeof kErase - 1) < 0) {
    // standard error is gone; nothing is on it to erase
  }
}

}  // namespace common
