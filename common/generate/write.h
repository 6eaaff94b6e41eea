// The run of --generate: a request's parent list written to the run's
// output as fast as the output takes it. Blocks of pairs are made on the
// team into a ring of buffers, running ahead of the block being written,
// and go out in file order, written by this run's own thread as they come
// (at their offsets into a regular file); a block whose maker is late (its
// thread lost its core) is made again by a thread the full ring holds up.
// A pipe is first widened to hold 1 MiB; a regular file's writeback to the
// disk is started as it is written, by the threads that make the blocks, or
// where the room is tight (common/room.h) each write goes to the disk and
// out of the page cache at once (common::Unload).
// Needs: a request that Refusal passes; the output open and claimed
// (common/cli.h). Time: O(n / threads), three shuffle lookups, a parent and
// two numbers a pair. Memory: the ring, three blocks of 352 KiB a thread and
// four more (some 17 MiB on 15 threads), and what the draft holds (the
// uniform shape's 4 bytes a node). Threads: the team.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "common/cli.h"
#include "common/generate/generate.h"

namespace common {

// The help text's lines for --generate and its options, param the line for
// --param: a string literal, so that each program's help stays one literal.
#define TREES_GENERATE_OPTIONS(param)                                               \
  "  --generate=SHAPE  write an input file to OUTPUT (default: standard output)\n"  \
  "                    instead of answering one: a tree of SHAPE, one of random,\n" \
  "                    uniform, path, star, caterpillar, broom, binary, spider,\n"  \
  "                    lobster, comb, deep, branchy, comet, zigzag, brush\n"        \
  "  --nodes=N         its nodes, 1..2000000000 (default 10)\n" param               \
  "  --seed=S          0..18446744073709551615 (default 1); the same seed, the\n"   \
  "                    same bytes\n"                                                \
  "  --ordered         nodes numbered and pairs in the order they are made\n"       \
  "                    (default: both at random)\n"                                 \
  "  --quirks          pairs beyond a plain tree, each in its meaning: a child\n"   \
  "                    named twice, numbers outside 1..n, unreached nodes, cycles\n"

// Pairs a block.
constexpr std::uint64_t kBlockPairs = 1 << 14;

// Writes d's list to fd from base on threads threads (the writes all on
// this thread): at offsets when seek, else in order. Sets length to the
// bytes written. 0, or the errno of the failure (ENOMEM when a buffer
// cannot be had).
int WriteDraft(const Draft& d, int fd, off_t base, bool seek, int threads, std::int64_t& length);

// The request on a command line (--generate=SHAPE and the options that go
// with it) for the rules' program: "" or what is wrong, as a usage error
// says it ("option --nodes needs a number from 1 to 2000000000").
std::string ReadWanted(const Args& args, Program rules, Wanted& w);
// The same as a check before any file is touched (Job::vetGenerate).
std::string VetForTulm(const Args& args);
std::string VetForQuellar(const Args& args);

// The run: the request read from j's command line (vetted), its draft
// made, written to j.out, the run finished (common/cli.h). Returns the exit
// status.
int RunGenerate(Job& j, Program rules);

}  // namespace common
