#include "platform/window/print_gtk.h"

namespace vtl {
namespace {

// Handled: WebKit's handler, the print dialog, never runs.
gboolean onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

}  // namespace

void refusePrinting(WebKitWebView* view) { g_signal_connect(view, "print", G_CALLBACK(onPrint), nullptr); }

}  // namespace vtl
