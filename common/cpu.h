// The one place where the hot loops get their two builds: each loop body is
// compiled once for AVX2, taken at run time when the CPU has it, and once for
// the base instruction set. A body is a lambda marked INLINE_BODY whose
// callees are INLINE, so that all of it is compiled into each build.
//
//   Dispatch(wide, [&]() INLINE_BODY { Loop(row, len); });
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TREES_WIDE 1
#define TREES_AVX2 __attribute__((target("avx2")))
#else
#define TREES_WIDE 0
#define TREES_AVX2
#endif

#if defined(__GNUC__)
#define INLINE inline __attribute__((always_inline))
#define INLINE_BODY __attribute__((always_inline))
#else
#define INLINE inline
#define INLINE_BODY
#endif

namespace common {

// Whether the CPU runs AVX2; asked once.
bool Avx2();

template <class Body>
TREES_AVX2 void WideBuild(Body& body) {
  body();
}

template <class Body>
void BaseBuild(Body& body) {
  body();
}

// Runs body in its AVX2 build when wide, else in its base build.
template <class Body>
void Dispatch(bool wide, Body&& body) {
#if TREES_WIDE
  if (wide) return WideBuild(body);
#endif
  BaseBuild(body);
}

}  // namespace common
