// The heap's settings under which freed blocks are kept (table.h).
// Needs: no thread started yet. Time and memory: O(1).
#include "common/table.h"

#include <malloc.h>

namespace common {

void KeepFreedBlocks() {
  mallopt(M_MMAP_MAX, 0);              // no block mapped on its own
  mallopt(M_TRIM_THRESHOLD, 1 << 30);  // nor the heap given back as it shrinks
  mallopt(M_ARENA_MAX, 1);             // one heap for every thread
}

}  // namespace common
