// Stand-in for the macOS build on Linux (not Apple's header): on x86_64, macOS's C library names
// the stat calls of 64-bit inodes with the suffix $INODE64, as its headers ask by default. glibc's
// struct stat stands in for macOS's; its layout is not macOS's.
#ifndef VTL_DARWIN_SYS_STAT_H
#define VTL_DARWIN_SYS_STAT_H
#include_next <sys/stat.h>
#if defined(__x86_64__)
#ifdef __cplusplus
extern "C" {
#endif
int stat(const char*, struct stat*) __asm("_stat$INODE64");
int fstat(int, struct stat*) __asm("_fstat$INODE64");
int lstat(const char*, struct stat*) __asm("_lstat$INODE64");
#ifdef __cplusplus
}
#endif
#endif
#endif
