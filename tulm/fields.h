// Fields of the report: each cut right-aligned in width 3 with no separator
// (wider values whole), " IN" for each size a row does not reach, a line
// feed after each row.
// Backed by tests/tulm_test.cpp (every 16-bit value's field in both builds).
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

// Sets up the tables of fields for n as it stands. Needed before Format, Tail.
void Fields();
// Frees them.
void NoFields();

// Appends the fields of row's len cells to text: bytes of them, when that
// is known (0: not known).
template <class Cell>
void Format(Text& text, const Cell* row, int len, std::size_t bytes = 0);

// The characters the fields of row's len cells take beyond three each.
template <class Cell>
std::uint64_t Extra(const Cell* row, int len);

// The rest of a row of len cells: " IN" for each size past len and a line
// feed; 3 * (n - len) + 1 bytes that stay put.
const char* Tail(int len);

// The fields of cells as the report writes them (for tests).
std::string FieldText(const std::uint16_t* cells, int len);

}  // namespace tulm
