#include "cmd/console/server.h"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string_view>

#include "cmd/console/address.h"
#include "cmd/console/settings.h"

namespace vtl {
namespace {

constexpr long probeTimeoutMs = 5000;
constexpr long maxRedirects = 10;

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimWhitespace(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n";
  auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// What the header callback learns of the responses, one after the other (redirects first).
struct ProbeResponse {
  long status = 0;
  bool hasLocation = false;
  std::optional<std::string> marker;  // value of the first X-Vantrel field, trimmed
  bool finalHeaderSeen = false;
};

// Ends the transfer at the end of the final response's header so that the body is never read:
// a server that streams an endless body after its header still answers at once.
size_t onHeaderLine(char* data, size_t size, size_t count, void* userData) {
  auto* response = static_cast<ProbeResponse*>(userData);
  const size_t length = size * count;
  std::string_view line(data, length);

  if (line.starts_with("HTTP/")) {  // status line: a new response begins
    *response = ProbeResponse{};
    auto space = line.find(' ');
    if (space != std::string_view::npos && line.size() >= space + 4) {
      auto code = line.substr(space + 1, 3);
      long status = 0;
      for (char c : code) {
        if (c < '0' || c > '9') return length;  // malformed: curl itself rejects it
        status = status * 10 + (c - '0');
      }
      response->status = status;
    }
    return length;
  }

  if (trimWhitespace(line).empty()) {  // end of this response's header
    const bool interim = response->status >= 100 && response->status < 200;
    const bool followed = response->status >= 300 && response->status < 400 && response->hasLocation;
    if (interim || followed) return length;
    response->finalHeaderSeen = true;
    return 0;  // stop here: the body is neither awaited nor read
  }

  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  auto name = line.substr(0, colon);
  if (equalsIgnoringCase(name, "Location")) response->hasLocation = true;
  if (equalsIgnoringCase(name, "X-Vantrel") && !response->marker)
    response->marker = std::string(trimWhitespace(line.substr(colon + 1)));
  return length;
}

size_t discardBody(char*, size_t, size_t, void*) { return 0; }

}  // namespace

bool probeHealth(const std::string& base, const std::string& extraCaFile) {
  CurlEasy curl(curl_easy_init());
  if (!curl) return false;
  const std::string url = trimTrailingSlashes(base) + "/health";
  ProbeResponse response;

  // The probe itself is an HTTPS request; a redirect may lead to http, as a client's defaults
  // allow, and each https hop is verified as the first one is.
  if (!equalsIgnoringCase(std::string_view(url).substr(0, 8), "https://")) return false;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, maxRedirects);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, probeTimeoutMs);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Without it, a timed-out transfer still waits for the resolver thread: a DNS server that never
  // answers would stretch the probe well past its limit.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is no response
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discardBody);
  // The system's CA directory stays in force; the extra CA is trusted besides it.
  if (!extraCaFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, extraCaFile.c_str());

  const CURLcode result = curl_easy_perform(h);
  // Our header callback ends the transfer on purpose; any other outcome is a failed exchange.
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && response.finalHeaderSeen)) return false;
  if (!response.finalHeaderSeen) return false;
  return response.status == 200 && response.marker && *response.marker == "1";
}

bool isVantrel(const std::string& base) { return probeHealth(base, extraCaFile); }

std::string chooseServer(const std::string& primary, const std::string& fallback,
                         const std::function<bool(const std::string&)>& probe) {
  if (fallback.empty()) return primary;
  if (probe(primary)) return primary;
  if (probe(fallback)) return fallback;
  return primary;
}

std::string pickServer() { return chooseServer(primaryServer, fallbackServer, isVantrel); }

}  // namespace vtl
