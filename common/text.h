// Bytes as messages show them: white space as the parent list and --check's
// words know it; input quoted with every byte that is no printable character
// escaped (\r, \t, \x01, and a backslash as \\), so that a message tells
// apart what a file holds; a line that ends in CR LF named as such; a count
// with its noun; and a word as a shell reads it.
// Needs: nothing. Time: O(shown bytes). Memory: the message.
#pragma once

#include <cstddef>
#include <cstdint>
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

// "1 node", "3 nodes": k and the noun, one when k is 1, else many.
std::string Counted(std::int64_t k, const char* one, const char* many);

// s as a shell reads it back as one word: as it is when it holds only
// letters, digits and % + , - . / : = @ _, else in single quotes (a quote
// within as '\'').
std::string ShellWord(const std::string& s);

}  // namespace common
