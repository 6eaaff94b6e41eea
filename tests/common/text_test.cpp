// Input as messages show it (text.h): every byte that is no printable
// character escaped, at most kShown of them quoted; and the one-line
// comparison of --check (check.h) quoting what FILE holds that way, a CR LF
// line end named as such.
// Needs: in-memory files. Time and memory: small.
#include "common/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/check.h"
#include "common/read/read.h"
#include "testkit/text_file.h"

namespace common {
namespace {

TEST(Text, EveryByteThatIsNoCharacterEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"2", "2"},
      {"a b~", "a b~"},
      {"2\r", "2\\r"},
      {std::string("\t\n\v\f\r", 5), "\\t\\n\\v\\f\\r"},
      {std::string("\0\x01\x1b\x7f\x80\xff", 6), "\\x00\\x01\\x1b\\x7f\\x80\\xff"},
      {"a\\r", "a\\\\r"},  // a backslash and an r, told apart from a carriage return
  };
  for (const auto& [bytes, shown] : cases) {
    EXPECT_EQ(Escaped(bytes.data(), bytes.size()), shown);
  }
}

TEST(Text, QuotedUpToTwentyBytes) {
  EXPECT_EQ(Quoted(std::string(20, 'x')), "'" + std::string(20, 'x') + "'");
  EXPECT_EQ(Quoted(std::string(21, 'x')), "'" + std::string(20, 'x') + "...'");
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "\\x01";
  EXPECT_EQ(Quoted(std::string(25, '\x01')), "'" + twenty + "...'");
  EXPECT_EQ(CrLfNote("2\r", 2), " (a CR LF line end)");
  EXPECT_EQ(CrLfNote("2", 1), "");
  EXPECT_EQ(CrLfNote("", 0), "");
}

// FILE's text against the line, as bytes or as a word.
std::string Compared(const std::string& file, const std::string& line, bool words) {
  const int fd = TextFile(file);
  Source src = OpenSource(fd);
  int err = 0;
  const std::string verdict = CompareLine(src, line, words, err);
  close(fd);
  return err != 0 ? "error" : verdict;
}

TEST(Text, OneLineComparisonShowsTheBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"2\n", ""},
      {"3\n", "expected '2', found '3'"},
      {"2\r\n", "expected '2', found '2\\r' (a CR LF line end)"},
      {"2?\n", "expected '2', found '2?'"},
      {"2\t\n", "expected '2', found '2\\t'"},
      {std::string("\x01\n", 2), "expected '2', found '\\x01'"},
      {"2\r", "expected '2', found '2\\r' with no line feed"},
      {"", "expected '2', found an empty file"},
      {"2\n\r\n", "runs on past the last line"},
  };
  for (const auto& [file, verdict] : cases) {
    EXPECT_EQ(Compared(file, "2\n", false), verdict) << Escaped(file.data(), file.size());
  }
  EXPECT_EQ(Compared("2\r\n", "2\n", true), "");  // a carriage return is white space to words
  EXPECT_EQ(Compared(" 2\x01\n", "2\n", true), "expected '2', found '2\\x01'");
}

// The reader's refusal of a token shows its bytes the same way.
TEST(Text, RefusedTokenShowsItsBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"3 1\r\n1 2\r\n", ""},  // CR LF line ends are white space
      {"3 1\n1\x01 2\n", "token 3 \"1\\x01\" is not a decimal integer in 32-bit range"},
      {"3 1\n1 2\\r\n", "token 4 \"2\\\\r\" is not a decimal integer in 32-bit range"},
  };
  for (const auto& [text, why] : cases) {
    const int fd = TextFile(text);
    Input in(fd);
    int n = 0, p = 0;
    ASSERT_TRUE(Head(in, n, "n", p, "P"));
    Table parent, sons;
    Team team{1};
    const std::string got = ReadParents(in, n, Bounds{n + 999LL, 64, 1.0}, parent, &sons, team);
    close(fd);
    EXPECT_EQ(got, why == "" ? "file ends after 1 of 2 pairs" : why);
  }
}

}  // namespace
}  // namespace common
