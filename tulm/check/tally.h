// What a comparison of FILE with the table finds, in tulm's terms: the first
// fault in file order (a cell that differs, a field that is no number and no
// IN, a row of the wrong length, the last line, FILE's end), the counts of
// the rest, and the one-line verdict that says them; and the comparison of
// one row's fields where FILE has the row at its length (CompareRow).
// Needs: nr planned (Plan).
// Time: a few steps a field compared. Memory: O(1) a tally; a row's field
// starts when it has wide fields.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tulm/table/rows.h"
#include "tulm/tree/tables.h"

namespace tulm {

struct Fault {
  enum Kind {
    kNoFault,
    kCell,       // a cell's field differs
    kField,      // a field is no number and no IN: a broken layout
    kRow,        // a row of the wrong length: a broken layout
    kLast,       // the last line differs
    kEndsIn,     // FILE ends inside the row of node
    kEndsAfter,  // FILE ends after the row of node (0: before the first; n: before the last line)
    kRunsOn,     // FILE goes on past the last line
  };
  Kind kind = kNoFault;
  std::int64_t at = std::numeric_limits<std::int64_t>::max();  // where in FILE: the file order
  int node = 0, size = 0;
  std::string expected, found;        // quoted (common::Quoted)
  std::int64_t length = 0, want = 0;  // kRow: characters of FILE's row, and of the right one;
                                      // kEndsAfter at node 0: FILE's bytes
  bool more = false;  // kRow: FILE's row runs on past the table's end; length, at least
  bool crlf = false;  // kRow: FILE's row is the right one with a carriage return before its
                      // line feed
  // kRow: size is the field from which FILE's row parts from the right one
  // (0: at the line feed), expected and found the two from there on
  std::int64_t cut = -1;    // kCell, kField: the right cell's cut (-1: IN)
  std::int64_t value = -1;  // kCell: the value found (-1: IN), at most kBigValue
  bool negative = false;    // kCell: the value found is negative (value: its magnitude)
};

constexpr std::int64_t kBigValue = std::int64_t{1} << 60;  // a value past every cut

// What a field holds: its len characters are spaces and then IN, or a
// number (a minus sign and digits, or digits), or neither.
enum class Content { kNeither, kIn, kNumber, kNegative };
Content FieldContent(const char* s, std::int64_t len, std::int64_t& value);

struct Tally {
  Fault first;              // the first fault in file order
  std::int64_t cells = 0;   // cells that differ, in rows of the right length
  std::int64_t rows = 0;    // rows of the wrong length
  std::int64_t crlf = 0;    // of them, rows that end in CR LF and are right but for it
  bool last = false;        // the last line differs
  Fault end;                // kEndsIn, kEndsAfter or kRunsOn, when FILE ends wrongly
  std::vector<int> differ;  // rows that differ (a cell, or their length but for a CR LF end),
                            // some more than once
};

// Row v differs.
inline void Differs(Tally& tally, int v) {
  if (tally.differ.empty() || tally.differ.back() != v) tally.differ.push_back(v);
}

// The rows FILE holds whole, whether they differ or not: 1..Seen(tally).
int Seen(const Tally& tally);

// Where the fault starts: the first node whose row differs while the rows
// of all its children are seen and match; 0 when there is none.
int FaultStart(const Tree& tree, const Tally& tally);

// The most edges a piece of size nodes topped by v can be cut by: those at
// the nodes of v's subtree, less two for each edge inside the piece.
std::int64_t MostCut(const Tree& tree, int v, int size);

// f is found: it is the first when earlier than any so far.
inline void Note(Tally& tally, const Fault& f) {
  if (f.at < tally.first.at) tally.first = f;
}

// The verdict: "" when FILE is right, else the first fault and what else
// differs, e.g. "node 17, size 33: expected '  4', found ' IN'; 3 cells
// differ in all", with where the fault starts. words: FILE was compared as
// words. input: the name of INPUT for the command that shows the first
// cell's piece ("": none is shown).
std::string Verdict(const Tally& tally, bool words, const Tree& tree, const std::string& input);

// Where the fields of row v (1..n) lie on its line: three characters each in
// a row with no wider one, else as its cells' widths say.
struct RowFields {
  int v = 0;
  std::int64_t part = 0;            // characters of the row's cells (its fields before the markers)
  std::vector<std::int64_t> start;  // of each cell's field, and part, when some field is wider
};

// The fields of row `row` into f; cells: its row of nr[row] cells, needed
// only when extra[row] > 0.
template <class Cell>
void FieldsOf(int row, const std::vector<std::uint64_t>& extra, const Cell* cells, RowFields& f);

// The field around row character c (below 3n + extra: the line feed has
// none): its start, end and size.
void FieldAt(const RowFields& f, std::int64_t c, std::int64_t& from, std::int64_t& to, int& size);

// Compares characters from..to of row v's line (from at a field's start; to
// at a field's end or the line's end), the right ones in e and FILE's in f,
// which are known to differ somewhere or to be compared anyway. Each field
// that differs is counted in cells and the first noted in first (FILE offset
// fileAt + character). fields: row v's. Returns false, at once, when FILE has
// a line feed where the row has none or none where the row ends: then its
// line has the wrong length.
bool CompareRow(const RowFields& fields, std::int64_t from, std::int64_t to, const char* e,
                const char* f, std::int64_t fileAt, std::int64_t& cells, Fault& first);

// The first position below len where x and y differ, or len.
std::int64_t Differ(const char* x, const char* y, std::int64_t len);

}  // namespace tulm
