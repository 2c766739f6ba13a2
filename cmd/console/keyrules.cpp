#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "cmd/console/keystore.h"
#include "platform/calls/uri.h"

namespace vtl {
namespace {

constexpr const char* fallbackLabel = "serveur";

bool allDigits(std::string_view s) {
  // Empty input passes too, so hostLabel() also drops a final colon with no digits after it.
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The authority without user information, percent-escapes decoded, port kept:
// what the label rules below start from. Nothing when the address does not parse.
std::optional<std::string> hostWithPort(std::string_view address) {
  const ParsedUri parsed(address);
  if (!parsed.ok()) return std::nullopt;
  const UriUriA& uri = parsed.uri();

  std::string host = ParsedUri::text(uri.hostText);
  if (parsed.bracketedHost()) {
    // The brackets keep hostLabel() from taking an IPv6 group for a port: in "[::1]" the last
    // colon is followed by "1]", not digits.
    host = "[" + host + "]";
  } else {
    std::vector<char> buffer(host.begin(), host.end());
    buffer.push_back('\0');
    const char* end = uriUnescapeInPlaceA(buffer.data());
    // Copying up to the returned end, not to the first NUL, keeps a decoded %00 visible to the
    // check below.
    host.assign(static_cast<const char*>(buffer.data()), end);
    // A decoded NUL or "/" would let the host cut the file name or reach outside the key folder.
    if (host.find('\0') != std::string::npos) return std::nullopt;
    if (host.find('/') != std::string::npos) return std::nullopt;
  }
  if (uri.portText.first != nullptr) host += ":" + ParsedUri::text(uri.portText);
  return host;
}

}  // namespace

bool validKey(std::string_view key) { return keyPattern.matches(key); }

std::string hostLabel(std::string_view consoleAddress) {
  auto host = hostWithPort(consoleAddress);
  if (!host) return fallbackLabel;
  std::string label = *host;
  auto colon = label.rfind(':');
  if (colon != std::string::npos && allDigits(std::string_view(label).substr(colon + 1)))
    label.erase(colon);
  if (label.size() >= 2 && label.front() == '[' && label.back() == ']')
    label = label.substr(1, label.size() - 2);
  return label.empty() ? fallbackLabel : label;
}

std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  bool started = false;
  for (auto element : elements) {
    if (!started && element.empty()) continue;
    if (started) joined += '/';
    joined += element;
    started = true;
  }
  if (joined.empty()) return ".";

  const bool rooted = joined.front() == '/';
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the part before it; with none left it vanishes under a root but stays in a
      // relative path: "/../b" gives "/b", "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string cleaned = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) cleaned += '/';
    cleaned += parts[i];
  }
  return cleaned.empty() ? "." : cleaned;
}

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // Without HOME, the account's own entry: a key path relative to wherever the console was
  // started from would read a key file that anyone could have left there.
  std::vector<char> buffer(4096);
  while (buffer.size() <= (1u << 20)) {
    passwd entry{};
    passwd* found = nullptr;
    const int failed = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (failed == ERANGE) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    return !failed && found && found->pw_dir ? found->pw_dir : "";
  }
  return "";
}

std::string keyFile(std::string_view consoleAddress) {
  const std::string fileName = "touchid-" + hostLabel(consoleAddress) + ".key";
  return joinPath({homeFolder(), "Library", "Application Support", "VantrelConsole", fileName});
}

}  // namespace vtl
