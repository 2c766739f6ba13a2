// Server settings for test binaries that link the core without the console's own settings.
#include "cmd/console/settings.h"

namespace vtl {
const char* const primaryServer = "https://127.0.0.1:9";
const char* const fallbackServer = "";
const char* const extraCaFile = "";
}  // namespace vtl
