// One more CA for the web view's TLS, besides the system's: for tests and the demo only.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/base/glib_ptr.h"

namespace vtl {

// Trusts a PEM CA for one web view's page loads. Before each load of an https address, one TLS
// handshake with its server learns the certificate; when it chains to the CA, host name
// included, it is allowed for that host, so the page loads once. Every other certificate error
// stays an error.
class ExtraCaTrust {
 public:
  ExtraCaTrust(WebKitWebView* view, std::string caFile);
  ~ExtraCaTrust();
  ExtraCaTrust(const ExtraCaTrust&) = delete;
  ExtraCaTrust& operator=(const ExtraCaTrust&) = delete;

  // Loads `address` once its server's certificate is known; a later call supersedes this one.
  void load(const std::string& address);

  struct Check;

 private:
  WebKitWebView* view_;  // not owned: the host's, and this goes before it
  std::shared_ptr<const std::string> caFile_;
  GObjectPtr<GCancellable> pending_;
  gulong errorHandler_ = 0;
};

}  // namespace vtl
