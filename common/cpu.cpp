// Whether the CPU runs AVX2 (cpu.h), asked once.
// Needs: nothing. Time and memory: O(1).
#include "common/cpu.h"

namespace common {

bool Avx2() {
#if TREES_GCC_X86
  static const bool has = [] {
    __builtin_cpu_init();  // this may run before the run-time library's own set-up
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace common
