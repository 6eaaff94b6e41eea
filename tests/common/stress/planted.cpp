// A plain tulm for the search's tests (the merge as described, O(n^2)), with
// the fault argv[1] names planted in it:
//   right     no fault: reads tulm.in, writes 0-tulm.out
//   stdio     no fault: reads standard input, writes standard output
//   orphan    no fault, but leaves a child that sleeps holding its output open
//   stubborn  as orphan, and the child ignores SIGTERM
//   clean     no fault when it starts as --stress promises (a session and
//             group of its own, no core files, no descriptor past 2, no
//             signal blocked or ignored, no OMP_WAIT_POLICY the user did not
//             set); else exit status 3
//   hog       takes 1 GiB of memory first
//   wrong     a node with three children or more gets its single cut one too high
//   inplace   each child merged into its parent's row in place, not into a copy
//   crash     SIGSEGV on a tree of height 4 or more
//   hang      never ends on a tree of 7 nodes or more
//   endless   on 3 nodes or more, an answer that never ends
//   unpadded  the fields written as words, one space after each
// Needs: a valid input. Time: O(n^2). Memory: O(n^2) cells.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

const int kMarker = 99999;

struct PlainTree {
  int count = 0, want = 0;
  std::vector<int> parent, sons, size;
  std::vector<std::vector<int>> cut;
};

int Height(const PlainTree& tr, int v) {
  int h = 0;
  for (int i = 1; i <= tr.count; ++i) {
    if (tr.parent[i] == v) h = std::max(h, Height(tr, i) + 1);
  }
  return h;
}

void Merge(PlainTree& tr, int v, bool wrong, bool inplace) {
  tr.size[v] = 1;
  int kids = 0;
  for (int i = 1; i <= tr.count; ++i) kids += tr.parent[i] == v ? 1 : 0;
  tr.cut[v][1] = tr.sons[v] + (v != 1 ? 1 : 0) + (wrong && kids >= 3 ? 1 : 0);
  for (int i = 1; i <= tr.count; ++i) {
    if (tr.parent[i] != v) continue;
    Merge(tr, i, wrong, inplace);
    std::vector<int> copy = tr.cut[v];
    std::vector<int>& w = inplace ? tr.cut[v] : copy;
    for (int j = 1; j <= tr.size[v]; ++j) {
      for (int k = 1; k <= tr.size[i]; ++k) {
        const int c = tr.cut[v][j] + tr.cut[i][k] - 2;
        if (c < w[j + k]) w[j + k] = c;
      }
    }
    if (!inplace) tr.cut[v] = w;
    tr.size[v] += tr.size[i];
  }
}

// Whether this process starts as --stress promises.
bool Clean() {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr) return false;
  if (getsid(0) != getpid() || getpgrp() != getpid()) return false;
  rlimit core{};
  if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_cur != 0) return false;
  for (int fd = 3; fd < 256; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) return false;
  }
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGXFSZ, SIGCHLD}) {
    struct sigaction sa {};
    if (sigismember(&mask, sig) || sigaction(sig, nullptr, &sa) != 0 || sa.sa_handler != SIG_DFL)
      return false;
  }
  return true;
}

// The tree of the input.
PlainTree ReadTree(std::istream& in) {
  PlainTree tr;
  in >> tr.count >> tr.want;
  const int n = tr.count;
  tr.parent.assign(n + 1000, 0);
  tr.sons.assign(n + 1000, 0);
  tr.size.assign(n + 1, 0);
  tr.cut.assign(n + 1, std::vector<int>(n + 2, kMarker));
  for (int i = 1; i < n; ++i) {
    int x = 0, y = 0;
    in >> x >> y;
    tr.parent[y] = x;
    ++tr.sons[x];
  }
  return tr;
}

// The merged tree's table and answer, its fields padded or as words.
std::string TableText(const PlainTree& tr, bool unpadded) {
  std::string text;
  char field[16];
  int best = kMarker;
  for (int v = 1; v <= tr.count; ++v) {
    for (int s = 1; s <= tr.count; ++s) {
      const int c = tr.cut[v][s];
      if (unpadded) {
        text += (c == kMarker ? std::string("IN") : std::to_string(c)) + " ";
      } else {
        std::snprintf(field, sizeof field, "%3s", c == kMarker ? "IN" : std::to_string(c).c_str());
        text += field;
      }
    }
    text += "\n";
    if (tr.cut[v][tr.want] < best) best = tr.cut[v][tr.want];
  }
  return text + std::to_string(best) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string fault = argc > 1 ? argv[1] : "right";
  if (fault == "clean" && !Clean()) return 3;
  if (fault == "hog") {
    std::vector<char> heap(std::size_t{1} << 30);
    std::memset(heap.data(), 1, heap.size());
  }
  std::ifstream file("tulm.in");
  PlainTree tr = ReadTree(fault == "stdio" ? std::cin : file);
  const int n = tr.count;
  if (fault == "crash" && Height(tr, 1) >= 4) raise(SIGSEGV);
  if (fault == "hang" && n >= 7) {
    for (;;) pause();
  }
  if ((fault == "orphan" || fault == "stubborn") && fork() == 0) {
    if (fault == "stubborn") signal(SIGTERM, SIG_IGN);
    sleep(600);
    _exit(0);
  }
  Merge(tr, 1, fault == "wrong", fault == "inplace");
  const std::string text = TableText(tr, fault == "unpadded");
  if (fault == "stdio") {
    std::cout << text;
    return 0;
  }
  std::FILE* out = std::fopen("0-tulm.out", "w");
  if (out == nullptr) return 1;
  if (fault == "endless" && n >= 3) {
    for (;;) std::fputs(text.c_str(), out);
  }
  std::fputs(text.c_str(), out);
  return std::fclose(out) == 0 ? 0 : 1;
}
