// tulm --at=NODE,SIZE end to end: the witness of a cell with --piece and
// --dot, with the table and without, against the cells of the table written
// beside it; the refusal of a cell that is IN; the usage errors.
// Needs: the built tulm.
// Time: well under a second. Memory: the runs', tables of a few nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/run_in_dir.h"
#include "testkit/shapes.h"

namespace {

// The cell of node v and size s in a table as tulm writes it: width 3
// fields, "IN" for none (cuts here are below 1000).
std::string CellText(const std::string& table, int v, int s) {
  std::istringstream rows(table);
  std::string row;
  for (int i = 1; i <= v; ++i) std::getline(rows, row);
  const std::string field = row.substr(static_cast<std::size_t>(3 * (s - 1)), 3);
  return field.substr(field.find_first_not_of(' '));
}

// The cut a piece file's nodes have, from the drawing's caption.
std::string DrawnCut(const std::string& dot) {
  const std::size_t colon = dot.find(": ");
  return dot.substr(colon + 2, dot.find('"', colon) - colon - 2);
}

// Every cell of small trees of every shape: the same witness with the table
// and without, of size SIZE, topped by NODE, its cut the cell's; refused,
// status 1, where the cell is IN.
TEST(TulmAt, EveryCellHasItsWitness) {
  std::mt19937 rng(31);
  for (const char* shape : kShapes) {
    const int nodes = 2 + static_cast<int>(rng() % 7);
    TempDir d;
    d.write("tulm.in", ShapeInput(shape, nodes, 1, true, rng));
    ASSERT_EQ(d.run(TREES_TULM_BIN, "", "tulm.in table").status, 0);
    const std::string table = d.read("table");
    for (int v = 1; v <= nodes; ++v) {
      for (int s = 1; s <= nodes; ++s) {
        SCOPED_TRACE(std::string(shape) + ", node " + std::to_string(v) + ", size " +
                     std::to_string(s));
        const std::string at = "--at=" + std::to_string(v) + "," + std::to_string(s);
        const Outcome alone =
            d.run(TREES_TULM_BIN, "", "--no-table " + at + " --piece=- --dot=g tulm.in line");
        const Outcome with = d.run(TREES_TULM_BIN, "", at + " --piece=- tulm.in t2");
        if (CellText(table, v, s) == "IN") {
          EXPECT_EQ(alone.status, 1);
          EXPECT_EQ(alone.err, "tulm: tulm.in: node " + std::to_string(v) + " tops no piece of " +
                                   std::to_string(s) + (s == 1 ? " node" : " nodes") +
                                   " (its cell is IN)\n");
          EXPECT_EQ(with.status, 1);
          continue;
        }
        ASSERT_EQ(alone.status, 0) << alone.err;
        ASSERT_EQ(with.status, 0) << with.err;
        EXPECT_EQ(alone.out, with.out);
        std::istringstream words(alone.out);
        std::vector<int> piece;
        for (int u; words >> u;) piece.push_back(u);
        EXPECT_EQ(static_cast<int>(piece.size()), s);
        EXPECT_NE(std::find(piece.begin(), piece.end(), v), piece.end());
        EXPECT_EQ(DrawnCut(d.read("g")), CellText(table, v, s));
      }
    }
  }
}

TEST(TulmAt, MisuseIsAUsageError) {
  TempDir d;
  d.write("tulm.in", "3 2 1 2 2 3");
  for (const char* args :
       {"--at=1,2 tulm.in t.out", "--at=1 --piece=- tulm.in t.out",
        "--at=0,2 --piece=- tulm.in t.out", "--at=1,x --piece=- tulm.in t.out"}) {
    const Outcome r = d.run(TREES_TULM_BIN, "", args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.err.rfind("tulm: ", 0), 0u) << args;
  }
}

}  // namespace
