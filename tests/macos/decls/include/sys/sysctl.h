// Stand-in for the macOS build on Linux (not Apple's header): sysctlbyname, as macOS's sysctl(3)
// manual page gives it (glibc has dropped its own <sys/sysctl.h>).
#ifndef VTL_DARWIN_SYS_SYSCTL_H
#define VTL_DARWIN_SYS_SYSCTL_H

#include <os/availability.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
    API_AVAILABLE(macos(10.0));
#ifdef __cplusplus
}
#endif

#endif
