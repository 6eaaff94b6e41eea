// Quoted excerpts of input for messages (text.h).
// Needs: nothing. Time: O(kShown). Memory: the excerpt.
#include "common/text.h"

namespace common {

std::string Quoted(const char* s, std::size_t len) {
  std::string q = "'";
  for (std::size_t i = 0; i < len && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    q += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  return q + (len > kShown ? "...'" : "'");
}

std::string Quoted(const std::string& s) { return Quoted(s.data(), s.size()); }

}  // namespace common
