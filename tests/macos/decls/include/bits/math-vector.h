// Stand-in for the macOS build on Linux (not Apple's header): glibc's <math.h> declares its
// vector math functions here, with AArch64's SVE and Advanced SIMD types (glibc 2.39 and later
// name them for any clang from 11 on, so the x86_64 slice cannot compile them). macOS's math
// library has no such functions: keep glibc's empty defaults alone.
#ifndef _MATH_H
#error "<bits/math-vector.h> is included by <math.h> only"
#endif
#include <bits/libm-simd-decl-stubs.h>
