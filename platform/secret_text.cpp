/*
 * Zeroes a buffer through calls the compiler may not drop as dead stores.
 */
#include "platform/secret_text.h"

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
