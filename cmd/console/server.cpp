#include "cmd/console/server.h"

// CURLOPT_PROTOCOLS is what an older libcurl (macOS 12 ships 7.79) knows; newer headers mark it
// deprecated.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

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

// One probe's transfer, shared by the thread that runs it and the side that waits for it: the
// waiting side may give up at the deadline and leave the transfer to end alone.
struct ProbeTransfer {
  std::string url;
  std::string extraCaFile;
  ProbeResponse response;
  CURLcode result = CURLE_FAILED_INIT;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

template <typename Value>
bool setOption(CURL* h, CURLoption option, Value value) {
  return curl_easy_setopt(h, option, value) == CURLE_OK;
}

// Only http and https, for the first request and every redirect. CURLOPT_PROTOCOLS_STR came with
// libcurl 7.85: older headers (macOS 12's) do not name it, and an older libcurl under newer headers
// refuses it; either way the older bitmasks do it.
bool limitProtocols(CURL* h) {
#if LIBCURL_VERSION_NUM >= 0x075500
  if (setOption(h, CURLOPT_PROTOCOLS_STR, "http,https") &&
      setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"))
    return true;
#endif
  const long webOnly = CURLPROTO_HTTP | CURLPROTO_HTTPS;
  return setOption(h, CURLOPT_PROTOCOLS, webOnly) && setOption(h, CURLOPT_REDIR_PROTOCOLS, webOnly);
}

// Sets up the transfer; false when libcurl refuses an option the probe cannot do without.
bool configure(CURL* h, ProbeTransfer& transfer) {
  // The probe itself is an HTTPS request; a redirect may lead to http, as a client's defaults
  // allow, and each https hop is verified as the first one is.
  bool ok = setOption(h, CURLOPT_URL, transfer.url.c_str()) && limitProtocols(h) &&
            setOption(h, CURLOPT_FOLLOWLOCATION, 1L) && setOption(h, CURLOPT_MAXREDIRS, maxRedirects) &&
            setOption(h, CURLOPT_TIMEOUT_MS, probeTimeoutMs) && setOption(h, CURLOPT_NOSIGNAL, 1L) &&
            // a proxy's answer is no response
            setOption(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
            setOption(h, CURLOPT_HEADERFUNCTION, onHeaderLine) &&
            setOption(h, CURLOPT_HEADERDATA, &transfer.response) &&
            setOption(h, CURLOPT_WRITEFUNCTION, discardBody);
  // The system's CA directory stays in force; the extra CA is trusted besides it.
  if (ok && !transfer.extraCaFile.empty()) ok = setOption(h, CURLOPT_CAINFO, transfer.extraCaFile.c_str());
  // Lets a timed-out transfer end without waiting for the resolver thread (libcurl 7.87 on); the
  // waiting side keeps the limit without it, and with older headers or an older libcurl.
#if LIBCURL_VERSION_NUM >= 0x075700
  if (ok) setOption(h, CURLOPT_QUICK_EXIT, 1L);
#endif
  return ok;
}

void runTransfer(const std::shared_ptr<ProbeTransfer>& transfer) {
  CURLcode result = CURLE_FAILED_INIT;
  if (CurlEasy curl(curl_easy_init()); curl && configure(curl.get(), *transfer))
    result = curl_easy_perform(curl.get());
  std::lock_guard lock(transfer->mutex);
  transfer->result = result;
  transfer->done = true;
  transfer->finished.notify_all();
}

}  // namespace

bool probeHealth(const std::string& base, const std::string& extraCaFile) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(probeTimeoutMs);
  auto transfer = std::make_shared<ProbeTransfer>();
  transfer->url = trimTrailingSlashes(base) + "/health";
  transfer->extraCaFile = extraCaFile;
  if (!equalsIgnoringCase(std::string_view(transfer->url).substr(0, 8), "https://")) return false;

  // libcurl's global set-up is not safe to run on two threads at once: it is done here, once.
  static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (globalInit != CURLE_OK) return false;
  // A resolver that never answers can hold a transfer past its timeout (a libcurl without
  // CURLOPT_QUICK_EXIT waits for its resolver thread): the wait ends at the deadline all the same,
  // and the transfer's thread finishes alone, owning what it uses.
  try {
    std::thread(runTransfer, transfer).detach();
  } catch (const std::system_error&) {
    return false;
  }
  std::unique_lock lock(transfer->mutex);
  if (!transfer->finished.wait_until(lock, deadline, [&] { return transfer->done; })) return false;

  const ProbeResponse& response = transfer->response;
  // Our header callback ends the transfer on purpose; any other outcome is a failed exchange.
  if (transfer->result != CURLE_OK && !(transfer->result == CURLE_WRITE_ERROR && response.finalHeaderSeen))
    return false;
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
