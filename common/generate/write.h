// The run of --generate: a request's parent list written to the run's
// output as fast as the output takes it. Blocks of pairs are made on the
// team, each by one thread, and go out in file order: into a regular file
// each thread writes its own block at its offset once the blocks before it
// are measured; into a pipe they are written one after another.
// Needs: a request that Refusal passes; the output open and claimed
// (common/cli.h). Time: O(n / threads), three shuffle lookups a pair.
// Memory: a block buffer a thread (some 1.5 MiB), and what the draft holds
// (the uniform shape's 4 bytes a node). Threads: the team.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "common/cli.h"
#include "common/generate/generate.h"

namespace common {

// Pairs a block.
constexpr std::uint64_t kBlockPairs = 1 << 16;

// Writes d's list to fd from base: at offsets when seek, else in order;
// regular says the file is one (then the writes of other threads are
// announced to the signal guard). Sets length to the bytes written. 0, or
// the errno of the failure (ENOMEM when a buffer cannot be had).
int WriteDraft(const Draft& d, int fd, off_t base, bool seek, bool regular, int threads,
               std::int64_t& length);

// The run: the draft made, written to j.out, the run finished (common/cli.h).
// Returns the exit status.
int RunGenerate(Job& j, const Wanted& w);

}  // namespace common
