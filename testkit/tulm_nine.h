// The tree of nine nodes that the check's tests judge tables of, its table,
// and that table with a field set or with CR LF line ends.
// Needs: nothing. Time: O(bytes of the table). Memory: a copy of it.
#pragma once

#include <cstddef>
#include <string>

inline const char* const kNine = "9 6 1 2 1 3 1 6 2 7 3 4 4 5 4 8 4 9";
inline const std::string kNineTable =
    "  3  2  2  1  1  2  1  1  0\n"
    "  2  1 IN IN IN IN IN IN IN\n"
    "  2  4  3  2  1 IN IN IN IN\n"
    "  4  3  2  1 IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "  1 IN IN IN IN IN IN IN IN\n"
    "2\n";
constexpr std::size_t kNineLine = 28;  // bytes of a row's line

// The table (of rows of three-character fields) with `drop` characters
// from the field of size `size` in node v's row on replaced by field.
inline std::string WithField(std::string table, int v, int size, const std::string& field,
                             std::size_t drop = 3) {
  const std::size_t line = table.find('\n') + 1;
  return table.replace(line * (v - 1) + 3 * (size - 1), drop, field);
}

// The table with CR LF line ends.
inline std::string WithCrLf(std::string table) {
  for (std::size_t at = table.find('\n'); at != std::string::npos; at = table.find('\n', at + 2)) {
    table.insert(at, "\r");
  }
  return table;
}
