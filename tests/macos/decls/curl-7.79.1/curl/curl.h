// Our stand-in for the <curl/curl.h> of the libcurl that macOS 12.3 ships (7.79.1), for the macOS
// compile check only (not curl's header). It declares just what the health probe uses. Each
// option is there from the version that curl's documentation gives for it ("Added-in", and
// symbols-in-versions), so that an option newer than this libcurl is missing, as it is from the
// real header. The numbers are libcurl's ABI, which never changes: tests/macos/check_curl_header.py
// compares them with the libcurl headers installed on this machine.
#pragma once

#define LIBCURL_VERSION "7.79.1"
#define LIBCURL_VERSION_MAJOR 7
#define LIBCURL_VERSION_MINOR 79
#define LIBCURL_VERSION_PATCH 1
#define LIBCURL_VERSION_NUM 0x074f01

// True when this libcurl has what came with version major.minor.patch.
#define VTL_CURL_SINCE(major, minor, patch) \
  (LIBCURL_VERSION_NUM >= (((major) << 16) | ((minor) << 8) | (patch)))

#ifdef __cplusplus
extern "C" {
#endif

typedef void CURL;

// Results (libcurl-errors), all from 7.1.
typedef enum {
  CURLE_OK = 0,
  CURLE_FAILED_INIT = 2,
  CURLE_WRITE_ERROR = 23,
} CURLcode;

// The kinds of option argument, each a base its options' numbers are counted from (7.1).
#define CURLOPTTYPE_LONG 0
#define CURLOPTTYPE_OBJECTPOINT 10000
#define CURLOPTTYPE_FUNCTIONPOINT 20000

typedef enum {
#if VTL_CURL_SINCE(7, 1, 0)
  CURLOPT_URL = CURLOPTTYPE_OBJECTPOINT + 2,
  CURLOPT_WRITEFUNCTION = CURLOPTTYPE_FUNCTIONPOINT + 11,
  CURLOPT_FOLLOWLOCATION = CURLOPTTYPE_LONG + 52,
#endif
#if VTL_CURL_SINCE(7, 4, 2)
  CURLOPT_CAINFO = CURLOPTTYPE_OBJECTPOINT + 65,
#endif
#if VTL_CURL_SINCE(7, 5, 0)
  CURLOPT_MAXREDIRS = CURLOPTTYPE_LONG + 68,
#endif
#if VTL_CURL_SINCE(7, 7, 2)
  CURLOPT_HEADERFUNCTION = CURLOPTTYPE_FUNCTIONPOINT + 79,
#endif
#if VTL_CURL_SINCE(7, 10, 0)
  CURLOPT_HEADERDATA = CURLOPTTYPE_OBJECTPOINT + 29,
  CURLOPT_NOSIGNAL = CURLOPTTYPE_LONG + 99,
#endif
#if VTL_CURL_SINCE(7, 16, 2)
  CURLOPT_TIMEOUT_MS = CURLOPTTYPE_LONG + 155,
#endif
#if VTL_CURL_SINCE(7, 19, 4)
  CURLOPT_PROTOCOLS = CURLOPTTYPE_LONG + 181,
  CURLOPT_REDIR_PROTOCOLS = CURLOPTTYPE_LONG + 182,
#endif
#if VTL_CURL_SINCE(7, 54, 0)
  CURLOPT_SUPPRESS_CONNECT_HEADERS = CURLOPTTYPE_LONG + 265,
#endif
#if VTL_CURL_SINCE(7, 85, 0)
  CURLOPT_PROTOCOLS_STR = CURLOPTTYPE_OBJECTPOINT + 318,
  CURLOPT_REDIR_PROTOCOLS_STR = CURLOPTTYPE_OBJECTPOINT + 319,
#endif
#if VTL_CURL_SINCE(7, 87, 0)
  CURLOPT_QUICK_EXIT = CURLOPTTYPE_LONG + 322,
#endif
} CURLoption;

// Protocol bits of CURLOPT_PROTOCOLS and CURLOPT_REDIR_PROTOCOLS (7.19.4).
#if VTL_CURL_SINCE(7, 19, 4)
#define CURLPROTO_HTTP (1 << 0)
#define CURLPROTO_HTTPS (1 << 1)
#endif

// curl_global_init's flags (7.8; CURL_GLOBAL_WIN32 7.8.1).
#define CURL_GLOBAL_SSL (1 << 0)
#define CURL_GLOBAL_WIN32 (1 << 1)
#define CURL_GLOBAL_ALL (CURL_GLOBAL_SSL | CURL_GLOBAL_WIN32)
#define CURL_GLOBAL_DEFAULT CURL_GLOBAL_ALL

CURLcode curl_global_init(long flags);                         // 7.8
CURL* curl_easy_init(void);                                    // 7.1
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...);  // 7.1
CURLcode curl_easy_perform(CURL* curl);                        // 7.1
void curl_easy_cleanup(CURL* curl);                            // 7.1

#ifdef __cplusplus
}
#endif
