// tulm's two runs once the input is read: the table (written or checked)
// and the answer alone, each with the piece and the drawing when asked. Each
// checks the memory it needs before it takes it, and ends the run.
// Needs: a successful Read(). Time: the passes' it runs. Memory: the passes',
// each checked first. Threads: the job's team, and the table's helper.
#include "tulm/run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/check.h"
#include "common/files.h"
#include "common/progress.h"
#include "common/table.h"
#include "common/room.h"
#include "common/temp.h"
#include "common/threads.h"
#include "tulm/check/check.h"
#include "tulm/line/capped.h"
#include "tulm/line/layout.h"
#include "tulm/piece/descend.h"
#include "tulm/piece/dot.h"
#include "tulm/piece/piece.h"
#include "tulm/table/ahead.h"
#include "tulm/table/cost.h"
#include "tulm/table/rows.h"
#include "tulm/table/sink.h"
#include "tulm/table/write.h"

namespace tulm {

namespace {

void Tick(double done, double) { common::ProgressAt(done); }

std::string Failed(int err) { return std::string("cannot write: ") + std::strerror(err); }

// Text to an output; its length in bytes.
int WriteText(common::Job& j, const common::Output& o, const std::string& text,
              std::int64_t& length) {
  length = static_cast<std::int64_t>(text.size());
  if (int err = common::WriteAll(o.fd, text.data(), text.size())) {
    return common::Refuse(j, o.name, Failed(err));
  }
  return 0;
}

// The piece and its drawing, when asked, to their files; their lengths in
// bytes. find gives the piece (with --at the cell's witness, refused when
// there is none), over a top's subtree of nodes nodes; tree: for the
// drawing (dot.h).
template <class Find>
int WritePiece(common::Job& j, int nodes, const Find& find, Answer answer, const Preorder& tree,
               int reached, std::int64_t& pieceLength, std::int64_t& dotLength) {
  pieceLength = dotLength = 0;
  if (j.piece.fd < 0 && j.dot.fd < 0) return 0;
  common::ProgressStart(static_cast<double>(nodes), "nodes");
  const Witness found = find();
  const int at = j.args.atNode, size = j.args.atSize;
  if (at > 0) {
    if (found.cut == kNone) {
      common::Refuse(j, j.args.in,
                     "node " + std::to_string(at) + " tops no piece of " + std::to_string(size) +
                         (size == 1 ? " node" : " nodes") + " (its cell is IN)");
      return 1;
    }
    answer = Answer{found.cut, at};
  }
  if (j.piece.fd >= 0 && WriteText(j, j.piece, PieceText(found.piece, common::TeamSize(j.team)), pieceLength) != 0) return 1;
  if (j.dot.fd >= 0 &&
      WriteText(j, j.dot, Dot(tree, reached, found.piece, answer, at > 0 ? size : 0), dotLength) !=
          0) {
    return 1;
  }
  return 0;
}

// With the table: the piece and its drawing, when asked, from the plan.
int Shown(common::Job& j, const Tree& tree, const Answer& answer, std::int64_t& pieceLength,
          std::int64_t& dotLength) {
  try {
    if (j.piece.fd >= 0 || j.dot.fd >= 0) {
      common::GiveBackFreedBlocks();  // the table's rows and buffers, freed
      // With --at, the cell's node is the top.
      const int at = j.args.atNode;
      const int top = at == 0 ? answer.top : at <= n ? at : 0;
      const Preorder walk = WalkOf(tree, Answer{kNone, top});
      // The drawing of a small tree, or of one without a piece, starts at node 1.
      const int reached = static_cast<int>(tree.order.size());
      Preorder whole;
      if (j.dot.fd >= 0 && top != 1 && (reached <= kWhole || walk.count == 0)) {
        whole = WalkOf(tree, Answer{kNone, 1});
      }
      const Preorder& drawn = whole.count == 0 ? walk : whole;
      const auto find = [&] {
        return at > 0 ? WitnessAt(walk, j.args.atSize, j.team, Tick)
                      : Witness{Piece(walk, answer, j.team, Tick), answer.cut};
      };
      if (WritePiece(j, walk.count, find, answer, drawn, reached, pieceLength, dotLength) != 0) {
        return common::Fail(j);
      }
    }
  } catch (const NoRoomForPiece& e) {
    return common::Refuse(j, j.args.in, e.why);
  } catch (const std::bad_alloc&) {
    return common::Refuse(
        j, j.args.in,
        j.piece.fd >= 0 ? "out of memory for the piece" : "out of memory for the drawing");
  }
  return 0;
}

template <class Cell>
int WriteTable(common::Job& j, const Tree& tree, Ahead& ahead) {
  // A refusal once the helper is done with the output.
  auto refuse = [&](const std::string& file, const std::string& what) {
    StopAhead(ahead);
    return common::Refuse(j, file, what);
  };
  // The choice weighs the units before it says what the writing needs.
  std::string no = common::NoRoom("the table needs",
                                  (kTableBytes + kChooseBytes) * (n + static_cast<double>(kSlack)));
  if (!no.empty()) return refuse(j.args.in, no);
  const Scale scale = Measure(tree);
  // The threads the run may have, counted once: the team, when the merge
  // starts it, takes as many.
  const int cores = AheadCores(ahead);
  if (j.team.size == 0) j.team.asked = cores;
  const Writing writing =
      Decide(scale, sizeof(Cell), j.out.seek, cores, common::Spare(), PipeBytes(j.out.fd));
  const double need = writing.need;
  no = common::NoRoom("the table needs", need);
  if (!no.empty()) return refuse(j.args.in, no);
  const std::string starved =
      "the table needs " + common::MiB(need) + " of memory and cannot have it";
  Target out{j.out.fd, j.out.base, j.out.seek};
  std::int64_t length = 0;
  int err = 0;
  Answer answer;
  try {
    const Rows<Cell> rows =
        Gather<Cell>(tree, writing.keep, writing.team ? common::TeamSize(j.team) : 1);
    out.preallocated = AwaitAhead(ahead);
    if (writing.ordered) {
      err = Ordered<Cell>(out, writing.workers, tree, rows, length);
    } else if (out.seek) {
      err = Placed<Cell>(out, writing.workers, tree, rows, length);
    } else {
      std::string why;
      const int tmp = common::Scratch(why);
      if (tmp < 0) return refuse(j.args.out, why);
      err = Placed<Cell>(Target{tmp, 0, true}, writing.workers, tree, rows, length);
      if (err == 0) {
        common::ProgressStart(static_cast<double>(length), "B");
        common::WidenPipe(out.fd);
        err = common::CopyBytes(tmp, out.fd, length, common::ProgressAt);
      }
      close(tmp);
    }
    answer = rows.answer;
  } catch (const std::bad_alloc&) {
    return refuse(j.args.in, starved);
  }
  if (err == ENOMEM) return common::Refuse(j, j.args.in, starved);
  if (err != 0) return common::Refuse(j, j.args.out, Failed(err));
  std::int64_t pieceLength = 0, dotLength = 0;
  if (int status = Shown(j, tree, answer, pieceLength, dotLength)) return status;
  return common::Finish(j, length, pieceLength, dotLength);
}

// --check: the table compared with FILE, then the piece and the drawing.
int Checked(common::Job& j, const Tree& tree) {
  Answer answer;
  std::string verdict;
  const int refused = CheckTable(j, tree, answer, verdict);
  if (refused >= 0) return refused;
  std::int64_t pieceLength = 0, dotLength = 0;
  if (int status = Shown(j, tree, answer, pieceLength, dotLength)) return status;
  return common::Judge(j, verdict, pieceLength, dotLength);
}

template <class Cell>
int Line(common::Job& j, const Layout& lay, double need) {
  std::int64_t pieceLength = 0, dotLength = 0;
  std::string line;
  try {
    int at = 0;
    // The piece from rows the merge keeps, when that pays and they fit;
    // else the sweep, which checks its own need.
    KeptRows<Cell> kept;
    const bool down = j.args.atNode <= 0 && (j.piece.fd >= 0 || j.dot.fd >= 0) &&
                      KeepForPiece(lay, need, j.team, kept);
    const Answer answer =
        Capped<Cell>(lay, j.team, Tick, &at, common::Avx2(), Split(), down ? &kept : nullptr);
    line = std::to_string(answer.cut) + "\n";
    const int err = j.check >= 0 ? 0 : common::WriteAll(j.out.fd, line.data(), line.size());
    if (err != 0) return common::Refuse(j, j.args.out, Failed(err));
    if (j.piece.fd >= 0 || j.dot.fd >= 0) common::GiveBackFreedBlocks();  // the merge's rows, freed
    const Preorder tree{lay.at.data() + 1, lay.size.data() + 1, lay.single.data() + 1, lay.reached};
    const auto find = [&] {
      return j.args.atNode > 0
                 ? WitnessAt(lay, j.args.atNode, j.args.atSize, j.team, Tick)
                 : Witness{down ? PieceFromKept(lay, kept, at, answer.cut, j.team)
                                : Piece(lay, at, answer, j.team, Tick),
                           answer.cut};
    };
    if (WritePiece(j, at > 0 ? lay.size[static_cast<std::size_t>(at)] : 0, find, answer, tree,
                   lay.reached, pieceLength, dotLength) != 0) {
      return common::Fail(j);
    }
  } catch (const NoRoomForPiece& e) {
    return common::Refuse(j, j.args.in, e.why);
  } catch (const std::bad_alloc&) {
    return common::Refuse(j, j.args.in,
                          "the rows need " + common::MiB(need) + " of memory and cannot have it");
  }
  if (j.check >= 0) return common::CheckLine(j, line, pieceLength, dotLength);
  return common::Finish(j, static_cast<off_t>(line.size()), pieceLength, dotLength);
}

}  // namespace

// A cut never exceeds n - 1: 16-bit cells while n <= 65536.
int RunTable(common::Job& j) {
  Ahead ahead{j};
  StartAhead(ahead);
  Tree tree;
  try {
    tree = Plan();
  } catch (const std::bad_alloc&) {
    StopAhead(ahead);
    return common::Refuse(j, j.args.in, "out of memory for the pairs and tables");
  }
  if (j.check >= 0) {
    StopAhead(ahead);
    return Checked(j, tree);
  }
  return n <= 65536 ? WriteTable<std::uint16_t>(j, tree, ahead)
                    : WriteTable<std::uint32_t>(j, tree, ahead);
}

int RunLine(common::Job& j) {
  // The reader's tables, then the layout and rows, then for the piece the
  // layout by position (12 bytes a node) and the drawing's tables; the piece
  // checks its own need once it knows it.
  const bool shown = j.piece.fd >= 0 || j.dot.fd >= 0;
  const double piece = (shown ? 12.0 * (n + 2) : 0) + (j.dot.fd >= 0 ? DotBytes() : 0);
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
  return Narrow(lay) ? Line<std::uint16_t>(j, lay, need) : Line<std::uint32_t>(j, lay, need);
}

}  // namespace tulm
