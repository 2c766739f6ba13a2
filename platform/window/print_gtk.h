// A page's print request (window.print()): the console prints nothing, as the macOS web view
// prints nothing unless its program asks.
#pragma once

#include <webkit2/webkit2.h>

namespace vtl {

// From now on the view's pages ask to print in vain: no dialog opens and the request returns at
// once. WebKit's own answer would run GTK's print dialog in a loop of its own, modal to the
// console, and the window manager's close of the console would be dropped while it shows.
void refusePrinting(WebKitWebView* view);

}  // namespace vtl
