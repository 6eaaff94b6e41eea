#include "quellar/read.h"

#include "common/read/read.h"
#include "quellar/tables.h"

namespace quellar {

std::string Read(int fd, common::Team& team) {
  common::Input in(fd);
  if (!common::Head(in, N, "N", K, "K")) return in.why;
  const long long top = N > LOW ? N : LOW;  // nodes 0..top are accepted
  // The parent table for nodes 0..top, the tables of each node, and the
  // labelling's rows: at most log2(N) + 5 of 16 lanes of 128 labels of 2 bytes.
  int rows = 6;
  for (long long m = N; m > 1; m /= 2) ++rows;
  const double need = 4.0 * (top + 1) + kNodeBytes * (N + 1.0) + rows * 4096.0;
  return common::ReadParents(in, N, common::Bounds{top, LOW + 1, need}, T, nullptr, team);
}

}  // namespace quellar
