// The console's web view, configured as the page needs it.
#pragma once

#import <WebKit/WebKit.h>

namespace vtl {

// A web view with its own content controller, element full screen and the page's clipboard;
// open to Safari's Web Inspector when `inspectable`.
WKWebView* consoleWebView(NSRect frame, bool inspectable);

}  // namespace vtl
