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

const char* prog = "";
bool terminal = false;  // redrawn in place
bool plain = false;     // a line per tenth
double begun = 0;       // when the run began
double delay = kDelay;  // seconds before a terminal first shows the line
double total = 0, startAt = 0, lastDraw = 0;
int step = 0;         // plain lines printed in this phase
std::mutex stepping;  // one plain line at a time, in order
pthread_t owner;      // the thread that set the line up: only it draws on a terminal
const char* unit = "";
volatile sig_atomic_t drawn = 0;  // a terminal line is on the screen

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// "1.23 GB/s" or "4.5 M labels/s".
void Rate(char* s, std::size_t len, double perSecond) {
  static const char* const kPrefix[] = {"", "k", "M", "G", "T"};
  int p = 0;
  while (perSecond >= 1000 && p < 4) {
    perSecond /= 1000;
    ++p;
  }
  if (std::strcmp(unit, "B") == 0) {
    std::snprintf(s, len, "%.3g %sB/s", perSecond, kPrefix[p]);
  } else {
    std::snprintf(s, len, "%.3g %s%s%s/s", perSecond, kPrefix[p], p > 0 ? " " : "", unit);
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

void Draw(double done, double now) {
  const double spent = now - startAt;
  const double rate = spent > 0 ? done / spent : 0;
  const double percent = total > 0 ? 100.0 * done / total : 100.0;
  char r[40], left[40], line[160];
  Rate(r, sizeof r, rate);
  if (rate > 0) {
    Span(left, sizeof left, (total - done) / rate);
  } else {
    std::snprintf(left, sizeof left, "?");
  }
  const int len =
      std::snprintf(line, sizeof line, "%s%s: %.0f%% %s, %s left%s", terminal ? "\r" : "", prog,
                    percent, r, left, terminal ? "\033[K" : "\n");
  if (len > 0 && write(2, line, static_cast<std::size_t>(len)) > 0 && terminal) drawn = 1;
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
  prog = name;
  terminal = show != Show::kNever && isatty(2) == 1;
  plain = show == Show::kAlways && !terminal;
  owner = pthread_self();
  if (terminal) delay = Delay(env);
  begun = Now();
}

void ProgressStart(double work, const char* what) {
  total = work;
  unit = what;
  startAt = Now();
  step = 0;
}

void ProgressAt(double done) {
  if (plain) {
    const int now = total > 0 ? static_cast<int>(kSteps * done / total) : kSteps;
    std::lock_guard<std::mutex> lock(stepping);
    if (now > step && now < kSteps) {
      step = now;
      Draw(done, Now());
    }
    return;
  }
  if (!terminal || pthread_equal(pthread_self(), owner) == 0) return;
  const double now = Now();
  if (now - begun < delay || now - lastDraw < kRedraw) return;
  lastDraw = now;
  Draw(done, now);
}

void ProgressEnd() { ProgressErase(); }

void ProgressErase() {
  if (drawn == 0) return;
  drawn = 0;
  const char kErase[] = "\r\033[K";
  if (write(2, kErase, sizeof kErase - 1) < 0) {
    // standard error is gone; nothing is on it to erase
  }
}

}  // namespace common
