/*
 * Builds the address as plain text, without parsing the base, which is trimmed so "/console"
 * follows no other slash.
 */
#include "cmd/console/address.h"

namespace vtl {

std::string trimTrailingSlashes(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

std::string consoleAddress(std::string_view base, std::int64_t unixSeconds) {
  return trimTrailingSlashes(base) + "/console?app=1&t=" + std::to_string(unixSeconds);
}

}  // namespace vtl
