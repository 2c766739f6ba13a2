/*
 * Joins parts that are already split into an origin, checking only that scheme and host are not
 * empty, and tests a bundle path by its ending.
 */
#include "platform/calls/origin_parts.h"

namespace vtl {
namespace {

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

}  // namespace

std::string originFromParts(std::string_view scheme, std::string_view host, long port) {
  if (scheme.empty() || host.empty()) return {};
  const std::string lowerScheme = lowerAscii(scheme);
  std::string lowerHost = lowerAscii(host);
  // Brackets are added only where missing: "::1" and "[::1]" both give "[::1]".
  if (lowerHost.find(':') != std::string::npos && lowerHost.front() != '[')
    lowerHost = "[" + lowerHost + "]";
  std::string origin = lowerScheme + "://" + lowerHost;
  const bool defaultPort = port == 0 || (lowerScheme == "https" && port == 443) ||
                           (lowerScheme == "http" && port == 80);
  if (!defaultPort) origin += ":" + std::to_string(port);
  return origin;
}

bool isAppBundlePath(std::string_view bundlePath) {
  constexpr std::string_view suffix = ".app";
  // Strictly longer, so a bare ".app" is no bundle; "X.app/" fails too, since the ending must
  // match exactly.
  return bundlePath.size() > suffix.size() &&
         bundlePath.substr(bundlePath.size() - suffix.size()) == suffix;
}

}  // namespace vtl
