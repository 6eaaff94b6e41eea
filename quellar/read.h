// The labelling counter's reader: N, K and the N - 1 parent pairs (the grammar
// and refusals of common/read/read.h), node numbers in 0..max(N, 104). The
// parent table is sized for N only once every pair is in and the tables'
// memory is known to be there, so a short file that claims a huge N takes no
// memory for N.
// Needs: nothing read yet. Time: O(file / threads + N). Memory: the tables.
#pragma once

#include <string>

#include "common/threads.h"

namespace quellar {

// Reads descriptor fd into N, K and T, with the team's threads for a large
// file. "" on success, else the refusal.
std::string Read(int fd, common::Team& team);

}  // namespace quellar
