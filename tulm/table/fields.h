// The table's fields: each cut right-aligned in width 3 with no separator
// (wider values whole), " IN" for each size a row does not reach, a line feed
// after each row. Fields(n) sets up a table of the text of every value up to
// max(n, 999), at most 99999, eight bytes each, and one run of markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tulm {

// Bytes of formatted fields; room grows as needed and is kept for reuse.
struct Text {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0, room = 0;

  const char* data() const { return bytes.get(); }
  // Room for at least more bytes after size; where they go.
  char* Grow(std::size_t more);
};

// Sets up the tables of fields for rows of nodes cells (nothing when they
// are). Needed before Format and Tail.
void Fields(int nodes);
// Frees them.
void NoFields();

// Bytes the field tables take for rows of nodes cells.
double FieldTableBytes(int nodes);

// Appends the fields of row's len cells to text: bytes of them, when that
// is known (0: not known). wide: with AVX2.
template <class Cell>
void Format(Text& text, const Cell* row, int len, std::size_t bytes, bool wide);

// The characters the fields of row's len cells take beyond three each; the
// largest cell into most when given.
template <class Cell>
std::uint64_t Extra(const Cell* row, int len, bool wide, Cell* most = nullptr);

// The rest of a row of len cells: " IN" for each size past len and a line
// feed; 3 * (n - len) + 1 bytes that stay put.
const char* Tail(int len);

// The fields of cells as the table has them (for tests).
std::string FieldText(const std::uint16_t* cells, int len, bool wide);

}  // namespace tulm
