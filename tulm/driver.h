// Reading and reporting for the cut tabulator; main() owns the files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads n, P and the n - 1 parent pairs from fin, checks them all, and only
// then sizes t and sons to n + 1000 entries and fills them. Refuses (false,
// reason in why) a token that is not a 32-bit decimal integer, a file that
// ends early, n < 1, P outside 1..n, a node outside 0..n + 999 and node 1 on a
// cycle of parent links. Nothing past the last pair is read.
bool Read(std::FILE* fin, std::string& why);

// Writes the n x n table and the least cut for size P to fd, in order, the
// answer starting at offset base. Needs DF<Cell>(1) done. Returns 0, or the
// errno of the first failed write.
template <class Cell>
int Report(int fd, std::int64_t base);

// The same bytes, each row written at its own offset from base as soon as
// the merge has it, so that no row is kept: fd must be able to seek. Needs
// Plan() and n < 99999. Returns 0, or the errno of the first failed write.
template <class Cell>
int Place(int fd, std::int64_t base);

// The fields of a row of cells as a report writes them, for n as it stands.
std::string FieldText(const std::vector<std::uint16_t>& cells);

// Bytes of memory that Report (place false) or Place (true) takes besides the
// rows of the merge.
double ReportBytes(bool place);
