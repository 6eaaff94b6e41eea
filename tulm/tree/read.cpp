// n and P, then the pairs into t and sons through the common reader; then
// the climb from node 1 that refuses a cycle through it.
// Needs: an open input. Time: O(file / threads + n). Memory: the tables.
// Threads: the common reader's team.
#include "tulm/tree/read.h"

#include <algorithm>

#include "common/read/read.h"
#include "tulm/tree/tables.h"

namespace tulm {

std::string Read(int fd, common::Team& team, double bytesEach) {
  common::Input in(fd);
  if (!common::Head(in, n, "n", P, "P")) return in.why;
  if (P < 1 || P > n) return "P = " + std::to_string(P) + " is outside 1.." + std::to_string(n);
  const long long top = static_cast<long long>(n) + kSlack - 1;  // the tables hold nodes 0..top
  // Room for the first 65536 nodes now; beyond, the tables grow with the
  // largest node number met.
  const std::size_t start = static_cast<std::size_t>(std::min<long long>(top + 1, 1 << 16));
  const double need = bytesEach * (n + static_cast<double>(kSlack));
  const std::string no =
      common::ReadParents(in, n, common::Bounds{top, start, need}, t, &sons, team);
  if (!no.empty()) return no;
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
