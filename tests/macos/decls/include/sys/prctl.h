// Stand-in for the macOS build on Linux: prctl is Linux's; macOS has no <sys/prctl.h>.
#error "<sys/prctl.h> is Linux's: macOS has no prctl"
