// The heap's settings under which freed blocks are kept, and their pages
// given back between a run's phases when the room is short of them (table.h).
// Needs: KeepFreedBlocks before any thread starts. Time: O(1), and O(the
// heap) to give its free pages back. Memory: O(1).
#include "common/table.h"

#include <malloc.h>

#include "common/room.h"

namespace common {

void KeepFreedBlocks() {
  mallopt(M_MMAP_MAX, 0);              // no block mapped on its own
  mallopt(M_TRIM_THRESHOLD, 1 << 30);  // nor the heap given back as it shrinks
  mallopt(M_ARENA_MAX, 1);             // one heap for every thread
}

void GiveBackFreedBlocks() {
  const double spare = Spare();
  if (spare >= 0 && spare < static_cast<double>(mallinfo2().fordblks)) malloc_trim(0);
}

}  // namespace common
