// The console address: the chosen base address, "/console?app=1&t=" and the Unix seconds.
// Built once per start; the key path and the trusted origin are derived from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vtl {

// The base address with every trailing "/" removed; nothing else is touched.
std::string trimTrailingSlashes(std::string_view base);

// trimmed base + "/console?app=1&t=" + seconds in decimal (negative before 1970).
std::string consoleAddress(std::string_view base, std::int64_t unixSeconds);

}  // namespace vtl

