// Reader and total of the labelling counter.
//
// The pairs go straight into the parent table, which grows with the largest
// node number met, so memory follows what the file holds; only then is it
// sized for N. Each growth and the final sizing first check that the whole
// tables fit.
// Time O(file + K * N); memory O(N), none of it for K. The program uses the C
// library alone, so it starts as fast as a plain C program. Backed by
// tests/quellar_e2e_test.cpp.
#include "driver.h"

#include <algorithm>
#include <new>
#include <string>

#include "passes.h"
#include "read.h"
#include "room.h"

namespace quellar {

namespace {

// Bytes the tables take for nodes 0..top: the parent table and the tables
// of each node, with a little room for the rest.
double Need(long long top) { return 4.0 * (top + 1) + kNodeBytes * (N + 1.0) + (1 << 20); }

}  // namespace

std::string Read(std::FILE* fin) {
  common::Input in;
  in.f = fin;
  if (!common::Want(in, N, "N")) return in.why;
  if (N < 1) return "N = " + std::to_string(N) + " is below 1";
  if (!common::Want(in, K, "K")) return in.why;
  const long long top = N > LOW ? N : LOW;  // nodes 0..top are accepted
  T.assign(LOW + 1, 0);
  // Growing asks first whether the whole tables fit: a pair naming a high
  // node must not take the memory the check would refuse.
  std::string no;
  const bool read = common::Pairs(in, N, top, [&](int x, int y) {
    if (static_cast<std::size_t>(y) >= T.size()) {
      if (no.empty()) no = common::NoRoom("the tables need", Need(top));
      if (!no.empty()) throw std::bad_alloc();
      T.resize(std::max<std::size_t>(y + 1, 2 * T.size()));
    }
    T[y] = x;
  });
  if (!no.empty()) return no;
  if (!read) return in.why;
  no = common::NoRoom("the tables need", Need(top));
  if (!no.empty()) return no;
  try {
    T.resize(static_cast<std::size_t>(top) + 1, 0);
  } catch (const std::bad_alloc&) {
    return "the tables need " + common::MiB(Need(top)) + " of memory and cannot have it";
  }
  return "";
}

int Solve(void (*tick)(double done, double total)) {
  int S = 0;
  for (int i = 1; i <= N; ++i) {
    if (T[i] == 0) S = i;
  }
  Link();
  DF(S);
  Rec(S, tick);
  return F[S];
}

}  // namespace quellar
