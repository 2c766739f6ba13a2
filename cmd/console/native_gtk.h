// The GTK side of the window adaptation, for the platform side and its tests.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/calls/dialog_rules.h"

namespace vtl {

// The first web view in a pre-order, depth-first walk of the widget tree rooted at `view`.
WebKitWebView* find_web_view(GtkWidget* view);

// Answers the page's file chooser, alert and confirmation with dialogs attached to its window.
class VTLDelegate {
 public:
  static constexpr const char* openPanelPrompt = dialogs::sendButton;
  static constexpr const char* confirmOk = dialogs::okButton;
  static constexpr const char* confirmCancel = dialogs::cancelButton;
  static constexpr int firstButtonResponse = int(dialogs::firstButtonReturn);
  static constexpr int secondButtonResponse = int(dialogs::secondButtonReturn);

  void install(WebKitWebView* view);

 private:
  static gboolean runOpenPanel(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer);
  static gboolean runScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer);
  // The document whose requests they answer has gone with its web process: so do its dialogs.
  static void closeDialogs(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer);
};

// The process-wide references that the window adaptation takes, held until the process exits;
// nothing when it has not run (or found no web view).
struct ProcessActivity;
const ProcessActivity* activityToken();
const VTLDelegate* dialogDelegate();

}  // namespace vtl
