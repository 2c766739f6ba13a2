// Stand-in for the macOS build on Linux (not Apple's header): errno as macOS's C library gives it,
// through __error(), over glibc's <errno.h> (whose __errno_location macOS lacks).
#ifndef VTL_DARWIN_ERRNO_H
#define VTL_DARWIN_ERRNO_H
#include_next <errno.h>
#ifdef __cplusplus
extern "C" {
#endif
int* __error(void);
#ifdef __cplusplus
}
#endif
#undef errno
#define errno (*__error())
#endif
