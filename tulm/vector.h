// Whether the hot loops also get an AVX2 build, chosen at run time (the flag
// wide in passes.h): on x86 with GCC or Clang. INLINE puts a loop into each
// build that calls it.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define TULM_WIDE 1
#define INLINE inline __attribute__((always_inline))
#else
#define TULM_WIDE 0
#define INLINE inline
#endif
