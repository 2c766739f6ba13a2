/*
 * Takes an address apart and rebuilds its scheme, host and port as one string, so that letter case
 * or a spelled-out default port makes no difference when origins are compared.
 */
#include <charconv>

#include "platform/calls/origin.h"
#include "platform/calls/uri.h"

namespace vtl {
namespace {

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

std::string originOf(std::string_view address) {
  const ParsedUri parsed(address);
  if (!parsed.ok()) return {};
  const UriUriA& uri = parsed.uri();

  const std::string scheme = lowerAscii(ParsedUri::text(uri.scheme));
  std::string host = lowerAscii(ParsedUri::text(uri.hostText));
  if (scheme.empty() || host.empty()) return {};
  // The parser's host text comes without its brackets; bare, an IPv6 host's colons would run into
  // the port's.
  if (parsed.bracketedHost()) host = "[" + host + "]";

  std::string origin = scheme + "://" + host;
  const std::string portText = ParsedUri::text(uri.portText);
  if (!portText.empty()) {
    unsigned port = 0;
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port > 65535) return {};
    const bool defaultPort = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    if (!defaultPort) origin += ":" + std::to_string(port);
  }
  return origin;
}

}  // namespace vtl
