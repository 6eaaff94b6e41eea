// Input as messages show it (text.h).
// Needs: nothing. Time: O(shown bytes). Memory: the message.
#include "common/text.h"

#include <cctype>
#include <cstring>

namespace common {

std::string Escaped(const char* s, std::size_t len) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < len; ++i) {
    // Unsigned, so that a byte from 0x80 up stays positive and c >> 4 below is an index from 0 to
    // 15.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const char* named = c == '\t'   ? "\\t"
                        : c == '\n' ? "\\n"
                        : c == '\r' ? "\\r"
                        : c == '\v' ? "\\v"
                        : c == '\f' ? "\\f"
                        : c == '\\' ? "\\\\"
                                    : nullptr;
    if (named != nullptr) {
      out += named;
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      // High half first: byte 0x1b gives 1 and then b, so \x1b.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Quoted(const char* s, std::size_t len) {
  // The limit counts input bytes before they are escaped: 20 bytes of 0x01 show as 80 characters,
  // and only a 21st byte brings the dots.
  return "'" + Escaped(s, len < kShown ? len : kShown) + (len > kShown ? "...'" : "'");
}

std::string Quoted(const std::string& s) { return Quoted(s.data(), s.size()); }

std::string CrLfNote(const char* line, std::size_t len) {
  // The length is tested first, as an empty line has no last byte to read.
  return len > 0 && line[len - 1] == '\r' ? " (a CR LF line end)" : "";
}

std::string Counted(std::int64_t k, const char* one, const char* many) {
  return std::to_string(k) + " " + (k == 1 ? one : many);
}

std::string ShellWord(const std::string& s) {
  // An empty word must come out as '', or the shell would see no word at all.
  bool plain = !s.empty();
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("%+,-./:=@_", c) == nullptr) {
      plain = false;
    }
  }
  if (plain) return s;
  std::string q = "'";
  // Nothing can be escaped within single quotes, so a quote closes them, stands escaped and opens
  // them again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace common
