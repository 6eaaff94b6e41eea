// N and K, then the pairs into T through the common reader, the tables'
// memory checked first.
// Needs: an open input. Time: O(file / threads + N). Memory: the tables.
#include "quellar/read.h"

#include "common/read/read.h"
#include "quellar/label.h"
#include "quellar/tables.h"

namespace quellar {

std::string Read(int fd, common::Team& team) {
  common::Input in(fd);
  if (!common::Head(in, N, "N", K, "K")) return in.why;
  const long long top = N > LOW ? N : LOW;  // nodes 0..top are accepted
  // The parent table for nodes 0..top, the tables of each node, and the
  // labelling's rows on the calling thread (the team's threads count their own).
  const double need = 4.0 * (top + 1) + kNodeBytes * (N + 1.0) + RowBytes(N);
  return common::ReadParents(in, N, common::Bounds{top, LOW + 1, need}, T, nullptr, team);
}

}  // namespace quellar
