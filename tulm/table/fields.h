// The table's fields: each cut right-aligned in width 3 with no separator
// (wider values whole), " IN" for each size a row does not reach, a line feed
// after each row; and the characters a row's fields take beyond three each.
// Needs: Fields(n) before Format and Tail; it makes the text of every value
// up to max(n, 999), at most 99999, and one run of markers.
// Time: O(len) a row. Memory: FieldTextBytes(n) + 3n + 1 bytes.
// Threads: any number at once between Fields and NoFields.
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
};

// The characters of a cell's field: three, or all its digits.
template <class Cell>
int FieldWidth(Cell c) {
  if (c < 1000) return 3;
  int w = 4;
  for (std::int64_t x = c; x >= 10000; x /= 10) ++w;
  return w;
}

// Room for at least more bytes after text's size; where they go.
char* GrowText(Text& text, std::size_t more);

// Makes the text of every field for rows of nodes cells (nothing when it
// is made). Needed before Format and Tail.
void Fields(int nodes);
// Frees it.
void NoFields();

// Bytes the text of every field takes for rows of nodes cells.
double FieldTextBytes(int nodes);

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
