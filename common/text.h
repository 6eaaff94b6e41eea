// Bytes as messages show them: white space as the parent list and --check's
// words know it, and a quoted excerpt of input of at most kShown characters.
// Needs: nothing. Time: O(shown bytes). Memory: the message.
#pragma once

#include <cstddef>
#include <string>

namespace common {

// Characters of input a message quotes, at most (then "...").
constexpr std::size_t kShown = 20;

// White space between words: space, tab, line feed, carriage return, vertical tab, form feed.
inline bool Blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// len bytes as a message shows them: in quotes, at most kShown characters
// (then "..."), any byte that is not a printable character as '?'.
std::string Quoted(const char* s, std::size_t len);
std::string Quoted(const std::string& s);

}  // namespace common
