// Reader of the cut tabulator. Time O(file); memory follows what the file
// holds until it is all in. Backed by tests/tulm_e2e_test.cpp.
#include "driver.h"

#include <algorithm>
#include <new>

#include "read.h"
#include "room.h"
#include "tables.h"

namespace tulm {

std::string Read(std::FILE* fin) {
  common::Input in;
  in.f = fin;
  if (!common::Want(in, n, "n")) return in.why;
  if (n < 1) return "n = " + std::to_string(n) + " is below 1";
  if (!common::Want(in, P, "P")) return in.why;
  if (P < 1 || P > n) return "P = " + std::to_string(P) + " is outside 1.." + std::to_string(n);
  const long long top = static_cast<long long>(n) + kSlack - 1;  // the tables hold nodes 0..top
  // Room for the first 65536 nodes now; beyond, the tables grow with the
  // largest node number met.
  const std::size_t start = static_cast<std::size_t>(std::min<long long>(top + 1, 1 << 16));
  t.assign(start, 0);
  sons.assign(start, 0);
  // Growing past the first nodes asks first whether the whole tables fit: a
  // pair naming a high node must not take the memory the check would refuse.
  const double need = kTableBytes * (n + static_cast<double>(kSlack));
  std::string no;
  const bool read = common::Pairs(in, n, top, [&](int x, int y) {
    const std::size_t want = static_cast<std::size_t>(std::max(x, y)) + 1;
    if (want > t.size()) {
      if (no.empty()) no = common::NoRoom("the tables need", need);
      if (!no.empty()) throw std::bad_alloc();
      const std::size_t size = std::max(want, 2 * t.size());
      t.resize(size, 0);
      sons.resize(size, 0);
    }
    t[y] = x;
    ++sons[x];
  });
  if (!no.empty()) return no;
  if (!read) return in.why;
  no = common::NoRoom("the tables need", need);
  if (!no.empty()) return no;
  try {
    t.resize(static_cast<std::size_t>(top) + 1, 0);
    sons.resize(static_cast<std::size_t>(top) + 1, 0);
  } catch (const std::bad_alloc&) {
    return "the tables need " + common::MiB(need) + " of memory and cannot have it";
  }
  // Climb from node 1; coming back to it means the merge would never end. A
  // climb into another cycle stops after n steps.
  int u = t[1];
  for (int steps = 0; u >= 1 && u <= n && steps < n; ++steps) {
    if (u == 1) {
      return "node 1 lies on a cycle of parent links (its parent is node " + std::to_string(t[1]) +
             ")";
    }
    u = t[u];
  }
  return "";
}

}  // namespace tulm
