// Apple's <string.h> declares memset_s (C11 Annex K) only when this is 1 before its first
// inclusion, which any C++ header may make: so it comes before every include.
#define __STDC_WANT_LIB_EXT1__ 1

#include "platform/base/secret_text.h"

#include <string.h>

namespace vtl {

void wipeMemory(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
#if defined(__APPLE__)
  memset_s(data, size, 0, size);
#else
  explicit_bzero(data, size);
#endif
}

}  // namespace vtl
