// CPU dispatch: each hot loop is compiled twice, once for AVX2 (taken when the
// CPU has it) and once for the base instruction set. A body is a lambda marked
// TREES_INLINE_BODY whose callees are TREES_INLINE, so that all of it lands in
// each build:
//   common::Dispatch(wide, [&]() TREES_INLINE_BODY { Loop(row, len); });
// Hand-written AVX2 code goes through the two-body form, with the base body as
// its counterpart. Outside GCC-compatible compilers on x86 only the base build
// exists.
// Needs: nothing. Time: one branch a call. Memory: none.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TREES_GCC_X86 1
#define TREES_AVX2 __attribute__((target("avx2")))
#else
#define TREES_GCC_X86 0
#define TREES_AVX2
#endif

#if defined(__GNUC__)
#define TREES_INLINE inline __attribute__((always_inline))
#define TREES_INLINE_BODY __attribute__((always_inline))
#else
#define TREES_INLINE inline
#define TREES_INLINE_BODY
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
#if TREES_GCC_X86
  if (wide) return WideBuild(body);
#endif
  BaseBuild(body);
}

// Runs wideBody in the AVX2 build when wide, else baseBody in the base build.
template <class Wide, class Base>
void Dispatch(bool wide, Wide&& wideBody, Base&& baseBody) {
#if TREES_GCC_X86
  if (wide) return WideBuild(wideBody);
#else
  (void)wideBody;
#endif
  BaseBuild(baseBody);
}

}  // namespace common
