// Stand-in for the macOS build on Linux (not Apple's header): the standard streams as macOS's C
// library names them (__stdinp, __stdoutp, __stderrp), over glibc's <stdio.h>.
#ifndef VTL_DARWIN_STDIO_H
#define VTL_DARWIN_STDIO_H
#include_next <stdio.h>
#ifdef __cplusplus
extern "C" {
#endif
extern FILE* __stdinp;
extern FILE* __stdoutp;
extern FILE* __stderrp;
#ifdef __cplusplus
}
#endif
#undef stdin
#undef stdout
#undef stderr
#define stdin __stdinp
#define stdout __stdoutp
#define stderr __stderrp
#endif
