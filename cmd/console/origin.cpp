/*
 * Reduces an address to lowercase scheme, host and any non-default port, so that equal origins
 * compare equal as strings. A missing scheme or host, or a bad port, gives an empty string.
 */
#include <uriparser/Uri.h>

#include <charconv>

#include "cmd/console/address.h"

namespace vtl {
namespace {

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string rangeText(const UriTextRangeA& range) {
  if (range.first == nullptr || range.afterLast == nullptr) return {};
  return std::string(range.first, range.afterLast);
}

}  // namespace

std::string originOf(std::string_view address) {
  // The parsed ranges point into this null-terminated copy, so it must outlive every rangeText
  // call.
  const std::string text(address);
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriA(&uri, text.c_str(), &errorPos) != URI_SUCCESS) return {};
  struct Free {
    UriUriA* u;
    ~Free() { uriFreeUriMembersA(u); }
  } freeUri{&uri};

  const std::string scheme = lowerAscii(rangeText(uri.scheme));
  std::string host = lowerAscii(rangeText(uri.hostText));
  if (scheme.empty() || host.empty()) return {};
  // The parser strips the brackets of an IP literal; ::1 becomes [::1] again, keeping its colons
  // apart from the port's.
  if (uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr) host = "[" + host + "]";

  std::string origin = scheme + "://" + host;
  const std::string portText = rangeText(uri.portText);
  if (!portText.empty()) {
    unsigned port = 0;
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port > 65535) return {};
    // Compared as a number, so https with port 0443 also loses its port.
    const bool defaultPort = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    if (!defaultPort) origin += ":" + std::to_string(port);
  }
  return origin;
}

}  // namespace vtl
