// The parent-list reader: every thread count and chunk size, from a file and
// through a pipe, gives the tables and the refusal that one thread gives, on
// random lists with faults of every kind at every place.
// Needs: pipes and temporary files. Time: a few seconds. Memory: the lists
// and the tables read. Threads: up to 8.
#include "common/read/read.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testkit/text_file.h"

namespace common {
namespace {

// What a read gives: the refusal, or the tables.
struct Read {
  std::string why;
  std::vector<int> parent, sons;
  bool operator==(const Read& o) const {
    return why == o.why && (!why.empty() || (parent == o.parent && sons == o.sons));
  }
};
void PrintTo(const Read& r, std::ostream* os) {
  *os << (r.why.empty() ? "tables of " + std::to_string(r.parent.size()) : "\"" + r.why + "\"");
}

// tulm's list: n, P, then nodes 0..n + 999; the parent table and child
// counts growing past 64 entries (small, so that the tests grow them).
Read ReadList(int fd, int threads, std::size_t chunk) {
  Input in(fd);
  Read r;
  int n = 0, p = 0;
  if (!Head(in, n, "n", p, "P")) {
    r.why = in.why;
    return r;
  }
  Table parent, sons;
  Team team{threads};
  r.why = ReadParents(in, n, Bounds{n + 999LL, 64, 1.0}, parent, &sons, team, chunk);
  r.parent.assign(parent.begin(), parent.end());
  r.sons.assign(sons.begin(), sons.end());
  return r;
}

Read FromFile(const std::string& text, int threads, std::size_t chunk) {
  const int fd = TextFile(text);
  Read r = ReadList(fd, threads, chunk);
  close(fd);
  return r;
}

// Through a pipe, written in pieces of 1..300 bytes.
Read FromPipe(const std::string& text, int threads, unsigned seed) {
  int fd[2];
  if (pipe(fd) != 0) return Read{"no pipe", {}, {}};
  std::thread writer([&] {
    std::mt19937 rng(seed);
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t got =
          write(fd[1], text.data() + at, std::min<std::size_t>(text.size() - at, 1 + rng() % 300));
      if (got <= 0) break;  // the reader stopped at a refusal
      at += static_cast<std::size_t>(got);
    }
    close(fd[1]);
  });
  Read r = ReadList(fd[0], threads, 0);
  close(fd[0]);
  writer.join();
  return r;
}

std::string RandomBlank(std::mt19937& rng) {
  static const char* const kBlanks[] = {" ", "\n", "  ", "\t", "\r\n", " \v\f "};
  return kBlanks[rng() % 6];
}

// A list of about n pairs: mostly a tree, some tokens that are no number or
// past 32 bits, nodes out of range, a child named twice, leading zeros and
// signs, lists cut short or running on.
std::string RandomList(std::mt19937& rng) {
  static const char* const kOdd[] = {
      "3.5",         "x",
      "-",           "+",
      "0x1",         "2147483648",
      "-2147483649", "+7",
      "-0",          "1111111111111111111111111",
      "\x01\x02",    "000000000000000000000000000000000000000000000000000000000000000000000012"};
  const int n = 1 + static_cast<int>(rng() % (rng() % 3 == 0 ? 3000 : 60));
  std::string s = std::to_string(n) + RandomBlank(rng) + std::to_string(1 + rng() % n);
  int pairs = n - 1;
  if (rng() % 8 == 0) pairs = static_cast<int>(rng() % (n + 1));
  if (rng() % 20 == 0) pairs += 3;
  for (int i = 0; i < pairs; ++i) {
    for (int k = 0; k < 2; ++k) {
      s += RandomBlank(rng);
      const int v = k == 1 ? i + 2 : 1 + static_cast<int>(rng() % (i + 1));
      const unsigned kind = rng() % 400;
      if (kind == 0) {
        s += kOdd[rng() % (sizeof kOdd / sizeof *kOdd)];
      } else if (kind == 1) {
        s += std::to_string(n + 1000 + rng() % 5);
      } else if (kind == 2) {
        s += "-1";
      } else if (kind < 10) {
        s += std::to_string(rng() % (n + 1));  // a child named twice, node 0
      } else if (kind < 12) {
        s += "0" + std::to_string(v);
      } else {
        s += std::to_string(v);
      }
    }
  }
  if (rng() % 3 == 0) s += RandomBlank(rng);
  if (rng() % 10 == 0) s += " x";  // past the last pair: never read
  return s;
}

// Numbers of every length, with leading zeros up to twelve digits, read as
// their values; and one of each length past the nodes is named in the
// refusal.
TEST(Reader, NumbersOfEveryLengthReadAsTheirValues) {
  std::mt19937 rng(2028);
  const int n = 3000;
  std::string text = std::to_string(n) + " 1";
  std::vector<int> want(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 2; i <= n; ++i) {
    const int p = 1 + static_cast<int>(rng() % static_cast<unsigned>(i - 1));
    std::string digits = std::to_string(p);
    digits.insert(0, rng() % 13, '0');
    text += RandomBlank(rng) + digits + RandomBlank(rng) + std::to_string(i);
    want[static_cast<std::size_t>(i)] = p;
  }
  text += "\n";
  for (int threads : {1, 4}) {
    for (std::size_t chunk : {0, 7}) {
      const Read r = FromFile(text, threads, chunk);
      ASSERT_EQ(r.why, "");
      ASSERT_GE(r.parent.size(), want.size());
      EXPECT_EQ(std::vector<int>(r.parent.begin(), r.parent.begin() + n + 1), want)
          << threads << " threads, chunk " << chunk;
    }
  }
  for (long long big = 12345; big <= 2147483647LL; big = big * 10 + 6) {
    const std::string bad = "3 1\n1 2\n" + std::to_string(big) + " 3\n";
    EXPECT_EQ(FromFile(bad, 1, 0).why,
              "pair 2 names node " + std::to_string(big) + ", outside 0..1002");
  }
}

TEST(Reader, AnyThreadsReadAsOne) {
  signal(SIGPIPE, SIG_IGN);  // the writer of a refused pipe
  std::mt19937 rng(2027);
  for (int round = 0; round < 200; ++round) {
    const std::string text = RandomList(rng);
    const Read want = FromFile(text, 1, 0);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + text.substr(0, 60));
    for (int threads : {2, 3, 8}) {
      for (std::size_t chunk : {1, 7, 64}) {
        ASSERT_EQ(FromFile(text, threads, chunk), want) << threads << " threads, chunk " << chunk;
      }
      ASSERT_EQ(FromPipe(text, threads, static_cast<unsigned>(round)), want)
          << threads << " threads, pipe";
    }
  }
}

TEST(Reader, LaterPairReplacesAndEveryPairCounts) {
  // 3's parent is named twice: the later pair wins, both count.
  for (int threads : {1, 4}) {
    const Read r = FromFile("5 1  2 3  1 2  1 3  3 4", threads, threads > 1 ? 2 : 0);
    ASSERT_EQ(r.why, "");
    EXPECT_EQ(r.parent[3], 1);
    EXPECT_EQ(r.parent[2], 1);
    EXPECT_EQ(r.parent[4], 3);
    EXPECT_EQ(r.sons[1], 2);
    EXPECT_EQ(r.sons[2], 1);
    EXPECT_EQ(r.sons[3], 1);
    EXPECT_EQ(r.parent.size(), 5u + 1000);  // nodes 0..n + 999
  }
}

}  // namespace
}  // namespace common
