#include "cmd/console/secrets_guard.h"

#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace vtl {

bool keepSecretsOutOfDumps() {
#if defined(__linux__)
  // Not dumpable: no core file, and no ptrace or /proc/PID/mem access by the user's other
  // processes.
  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
  const rlimit none{0, 0};
  return setrlimit(RLIMIT_CORE, &none) == 0;
#endif
}

}  // namespace vtl
