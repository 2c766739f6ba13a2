#include "cmd/console/secrets_guard.h"

#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace vtl {

bool keepSecretsOutOfDumps() {
  // No core file. On Linux the web engine's processes inherit the limit when they start (unlike
  // the dumpable flag, which every exec resets); on macOS they are XPC services that launchd
  // starts, and the limit stays ours alone.
  const rlimit none{0, 0};
  const bool noCore = setrlimit(RLIMIT_CORE, &none) == 0;
#if defined(__linux__)
  // Not dumpable: no ptrace or /proc/PID/mem access by the user's other processes either.
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && noCore;
#else
  return noCore;
#endif
}

}  // namespace vtl
