#include "tulm/run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "common/progress.h"
#include "common/room.h"
#include "common/temp.h"
#include "tulm/capped.h"
#include "tulm/layout.h"
#include "tulm/piece.h"
#include "tulm/table/cost.h"
#include "tulm/table/rows.h"
#include "tulm/table/write.h"

namespace tulm {

namespace {

void Tick(double done, double) { common::ProgressAt(done); }

std::string Failed(int err) { return std::string("cannot write: ") + std::strerror(err); }

// The piece, when asked, to its file; its length in bytes.
int WritePiece(common::Job& j, const Walk& walk, const Answer& answer, std::int64_t& length) {
  length = 0;
  if (j.piece.fd < 0) return 0;
  common::ProgressStart(static_cast<double>(walk.node.size()), "nodes");
  std::string line;
  for (int u : Piece(walk, answer, Tick)) line += (line.empty() ? "" : " ") + std::to_string(u);
  line += '\n';
  length = static_cast<std::int64_t>(line.size());
  if (int err = common::WriteAll(j.piece.fd, line.data(), line.size())) {
    return common::Refuse(j, j.piece.name, Failed(err));
  }
  return 0;
}

template <class Cell>
int Table(common::Job& j, const Tree& tree) {
  const Writing writing = Decide(tree, sizeof(Cell), j.out.seek);
  const double need = writing.need;
  std::string no = common::NoRoom("the table needs", need);
  if (!no.empty()) return common::Refuse(j, j.args.in, no);
  const std::string starved =
      "the table needs " + common::MiB(need) + " of memory and cannot have it";
  const Target out{j.out.fd, j.out.base, j.out.seek};
  std::int64_t length = 0;
  int err = 0;
  Answer answer;
  try {
    const Rows<Cell> rows = Gather<Cell>(tree, writing.keep);
    if (writing.ordered) {
      err = Ordered<Cell>(out, writing.workers, tree, rows, length);
    } else if (out.seek) {
      err = Placed<Cell>(out, writing.workers, tree, rows, length);
    } else {
      std::string why;
      const int tmp = common::Scratch(why);
      if (tmp < 0) return common::Refuse(j, j.args.out, why);
      err = Placed<Cell>(Target{tmp, 0, true}, writing.workers, tree, rows, length);
      if (err == 0) {
        common::ProgressStart(static_cast<double>(length), "B");
        err = common::CopyBytes(tmp, out.fd, length, common::ProgressAt);
      }
      close(tmp);
    }
    answer = rows.answer;
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in, starved);
  }
  if (err == ENOMEM) return common::Refuse(j, j.args.in, starved);
  if (err != 0) return common::Refuse(j, j.args.out, Failed(err));
  std::int64_t pieceLength = 0;
  try {
    if (j.piece.fd >= 0 && WritePiece(j, WalkOf(tree, answer), answer, pieceLength) != 0) return 1;
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in, "out of memory for the piece");
  }
  return common::Finish(j, length, pieceLength);
}

template <class Cell>
int Line(common::Job& j, const Layout& lay, double need) {
  std::int64_t pieceLength = 0;
  std::string line;
  try {
    Walk walk;
    const Answer answer = Capped<Cell>(lay, j.team, Tick, j.piece.fd >= 0 ? &walk : nullptr);
    line = std::to_string(answer.cut) + "\n";
    if (int err = common::WriteAll(j.out.fd, line.data(), line.size())) {
      return common::Refuse(j, j.args.out, Failed(err));
    }
    if (WritePiece(j, walk, answer, pieceLength) != 0) return 1;
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in,
                          "the rows need " + common::MiB(need) + " of memory and cannot have it");
  }
  return common::Finish(j, static_cast<off_t>(line.size()), pieceLength);
}

}  // namespace

// A cut never exceeds n - 1: 16-bit cells while n <= 65536.
int RunTable(common::Job& j, const Tree& tree) {
  return n <= 65536 ? Table<std::uint16_t>(j, tree) : Table<std::int32_t>(j, tree);
}

int RunLine(common::Job& j) {
  // The reader's tables, then the layout and rows, and for the piece its
  // walk while the layout is kept, then the piece's own tables.
  const double piece = j.piece.fd >= 0 ? PieceBytes(n) : 0;
  const double need = 8.0 * (n + static_cast<double>(kSlack)) + std::max(CappedBytes(4), piece);
  std::string no = common::NoRoom("the rows need", need);
  if (!no.empty()) return common::Refuse(j, j.args.in, no);
  Layout lay;
  try {
    common::ProgressStart(n, "nodes");
    lay = Lay(std::move(t), sons, j.team);
    common::Table().swap(sons);
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in,
                          "the rows need " + common::MiB(need) + " of memory and cannot have it");
  }
  return Narrow(lay) ? Line<std::uint16_t>(j, lay, need) : Line<std::int32_t>(j, lay, need);
}

}  // namespace tulm
