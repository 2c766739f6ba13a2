// For the macOS build on Linux only: our stand-in for the one function of the compiler's static
// runtime (libclang_rt.osx.a) that the console needs, the check behind @available. A Mac links
// Xcode's runtime; the check links this one the same way, so that the bundle imports nothing that
// a Mac would take from elsewhere. It answers from the running system's version, as the kernel
// gives it (kern.osproductversion, "14.2.1").
#include <stddef.h>
#include <stdint.h>
#include <sys/sysctl.h>

enum { platformMacOS = 1 };  // the platform number of LC_BUILD_VERSION

struct Version {
  uint32_t parts[3];  // major, minor, patch
};

// Nothing (0) when the kernel gives no version, or one that is not dotted decimal numbers.
static int runningVersion(struct Version* version) {
  char text[32];
  size_t size = sizeof text;
  if (sysctlbyname("kern.osproductversion", text, &size, NULL, 0) != 0) return 0;
  size_t part = 0;
  int digits = 0;
  version->parts[0] = version->parts[1] = version->parts[2] = 0;
  for (size_t i = 0; i < size && text[i] != '\0'; ++i) {
    if (text[i] == '.' && digits > 0 && part < 2) {
      ++part;
      digits = 0;
    } else if (text[i] >= '0' && text[i] <= '9' && digits < 6) {
      version->parts[part] = version->parts[part] * 10 + (uint32_t)(text[i] - '0');
      ++digits;
    } else {
      return 0;
    }
  }
  return digits > 0;
}

// What clang emits for @available(macOS major.minor.subminor, *): true when the running system
// is that version or newer. An unknown running version takes the older path.
int32_t __isPlatformVersionAtLeast(uint32_t platform, uint32_t major, uint32_t minor,
                                   uint32_t subminor) {
  struct Version running;
  if (platform != platformMacOS || !runningVersion(&running)) return 0;
  const uint32_t wanted[3] = {major, minor, subminor};
  for (int i = 0; i < 3; ++i)
    if (running.parts[i] != wanted[i]) return running.parts[i] > wanted[i];
  return 1;
}
