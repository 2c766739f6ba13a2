// Stand-in for the macOS build on Linux (not Apple's header): glibc's <string.h> shaped like
// macOS's C library. memset_s (C11 Annex K) is declared only when __STDC_WANT_LIB_EXT1__ is 1
// before the first inclusion, as Apple's <string.h> does; glibc's explicit_bzero, which macOS
// lacks, fails to compile where it is called.
#ifndef VTL_DARWIN_STRING_H
#define VTL_DARWIN_STRING_H

#include_next <string.h>

#if defined(__STDC_WANT_LIB_EXT1__) && __STDC_WANT_LIB_EXT1__ >= 1
#ifdef __cplusplus
extern "C" {
#endif
typedef int errno_t;
typedef __SIZE_TYPE__ rsize_t;
errno_t memset_s(void* s, rsize_t smax, int c, rsize_t n);
#ifdef __cplusplus
}
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif
void explicit_bzero(void*, __SIZE_TYPE__)
    __attribute__((unavailable("glibc only: macOS has memset_s (with __STDC_WANT_LIB_EXT1__)")));
#ifdef __cplusplus
}
#endif

#endif
