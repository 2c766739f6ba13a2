// The build-time settings of the console: the two server base addresses and the optional extra CA.
// They are checked when the build is configured and never read from anywhere else at run time.
#pragma once

namespace vtl {
extern const char* const primaryServer;   // absolute https base address
extern const char* const fallbackServer;  // absolute https base address with a port, or ""
extern const char* const extraCaFile;     // absolute path of a PEM CA, or "" (system trust only)
}  // namespace vtl
