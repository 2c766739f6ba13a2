// One more CA for the web view's TLS, besides the system's: for tests and the demo only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace vtl {

// A page certificate that chains to the PEM CA in `caFile`, host name included, is accepted for
// its host and the page loaded again; every other certificate error stays an error.
void trustExtraCa(WebKitWebView* view, const std::string& caFile);

}  // namespace vtl
