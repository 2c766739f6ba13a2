// Stand-in for the macOS build on Linux: macOS has no <malloc.h> (and no malloc_trim); its
// allocator's interface is <malloc/malloc.h>.
#error "<malloc.h> is glibc's: macOS has no malloc.h and no malloc_trim"
