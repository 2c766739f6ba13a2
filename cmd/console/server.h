// Choice of the console server: the primary, unless a fallback is configured, the primary fails
// its HTTPS health probe and the fallback passes one.
#pragma once

#include <functional>
#include <string>

namespace vtl {

// True only when GET <base>/health answers 200 with a first "X-Vantrel" field of exactly "1",
// within 5 seconds up to the final response's header. Every failure is false.
bool isVantrel(const std::string& base);

// The same probe with an explicit extra CA file ("" for system trust only).
bool probeHealth(const std::string& base, const std::string& extraCaFile);

// The choice for the configured settings; never fails.
std::string pickServer();

// The choice itself, for any pair of settings and any probe.
std::string chooseServer(const std::string& primary, const std::string& fallback,
                         const std::function<bool(const std::string&)>& probe);

}  // namespace vtl
