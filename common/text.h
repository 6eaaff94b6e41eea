// Bytes as messages show them: white space as the parent list and --check's
// words know it; input quoted with every byte that is no printable character
// escaped (\r, \t, \x01, and a backslash as \\), so that a message tells
// apart what a file holds; and a line that ends in CR LF named as such.
// Needs: nothing. Time: O(shown bytes). Memory: the message.
#pragma once

#include <cstddef>
#include <string>

namespace common {

// Bytes of input a message quotes, at most (then "...").
constexpr std::size_t kShown = 20;

// White space between words: space, tab, line feed, carriage return, vertical tab, form feed.
inline bool Blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// len bytes as a message shows them, all of them: a printable character as
// itself, a backslash as \\, tab, line feed, carriage return, vertical tab
// and form feed as \t \n \r \v \f, any other byte as \xHH.
std::string Escaped(const char* s, std::size_t len);

// len bytes in single quotes, at most kShown of them (then "..."), escaped.
std::string Quoted(const char* s, std::size_t len);
std::string Quoted(const std::string& s);

// For a line of len bytes (its line feed left out): " (a CR LF line end)"
// when it ends in a carriage return, else "".
std::string CrLfNote(const char* line, std::size_t len);

}  // namespace common
