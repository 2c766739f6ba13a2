// Linux platform side of the console: the window adaptation (vtl_delegate), the page-dialog
// delegate (VTLDelegate) and the fingerprint check (la_auth, la_available).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <string>

#include "cmd/console/adaptation.h"
#include "cmd/console/native.h"
#include "cmd/console/native_gtk.h"
#include "cmd/console/native_state_gtk.h"
#include "platform/calls/call_queue.h"
#include "platform/fingerprint/fingerprint.h"
#include "platform/base/main_turn.h"

namespace vtl {

namespace {

GtkWindow* windowOf(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Stops the page's timers from being throttled to one tick a second while the window is hidden
// or minimised; set before the page loads.
void keepFullRateWhenHidden(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebKitWebView* find_web_view(GtkWidget* view) {
  GtkWidget* found = adaptation::findFirst(
      view, [](GtkWidget* widget) { return WEBKIT_IS_WEB_VIEW(widget) != FALSE; },
      [](GtkWidget* widget, const auto& visit) {
        if (!GTK_IS_CONTAINER(widget)) return;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child; child = child->next)
          if (!visit(GTK_WIDGET(child->data))) break;
        g_list_free(children);
      });
  return found ? WEBKIT_WEB_VIEW(found) : nullptr;
}

// --- VTLDelegate: the file chooser, the alert and the confirmation, each as a dialog attached to
// the console window. No method runs a nested loop; each page request is answered exactly once,
// from its dialog's response.

namespace {

// Every handler of the signal goes. (g_signal_handlers_disconnect_matched removes nothing when
// matching by signal alone, so each handler is found and disconnected one by one.)
void disconnectAll(WebKitWebView* view, const char* signal) {
  const guint id = g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW);
  while (const gulong handler =
             g_signal_handler_find(view, G_SIGNAL_MATCH_ID, id, 0, nullptr, nullptr, nullptr))
    g_signal_handler_disconnect(view, handler);
}

}  // namespace

void VTLDelegate::install(WebKitWebView* view) {
  // Replaces the host's handlers for good.
  disconnectAll(view, "run-file-chooser");
  disconnectAll(view, "script-dialog");
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(runOpenPanel), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(runScriptDialog), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(closeDialogs), this);
}

namespace {

// The page's request rides with its dialog and is answered when the dialog goes: after a response,
// or when the dialog is destroyed with the console window. Exactly once, whichever comes first.
struct PendingChoice {
  WebKitFileChooserRequest* request;
  GPtrArray* files = nullptr;  // set by "Envoyer"; nothing means the request is cancelled
};

struct PendingScriptDialog {
  WebKitScriptDialog* dialog;
  bool confirmed = false;
};

// Marks a dialog as one that answers a page request of the window it is attached to.
constexpr const char* pageDialogKey = "vtl-page-dialog";

}  // namespace

void VTLDelegate::closeDialogs(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  GtkWindow* console = windowOf(view);
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) g_object_ref(w->data);  // the list holds none
  for (GList* w = windows; w; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    // Each goes as if the person had closed it; its page request is answered on the way.
    if (g_object_get_data(G_OBJECT(window), pageDialogKey) && gtk_window_get_transient_for(window) == console)
      gtk_widget_destroy(GTK_WIDGET(window));
  }
  g_list_free_full(windows, g_object_unref);
}

gboolean VTLDelegate::runOpenPanel(WebKitWebView* view, WebKitFileChooserRequest* request, gpointer) {
  // Files can always be chosen; WebKitGTK does not tell whether the page allows directories.
  GtkWidget* panel = gtk_file_chooser_dialog_new(
      dialogs::chooserTitle, windowOf(view), GTK_FILE_CHOOSER_ACTION_OPEN,
      g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL, openPanelPrompt, GTK_RESPONSE_ACCEPT,
      nullptr);
  gtk_window_set_modal(GTK_WINDOW(panel), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(panel), TRUE);
  g_object_set_data(G_OBJECT(panel), pageDialogKey, panel);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(panel),
                                       webkit_file_chooser_request_get_select_multiple(request));
  auto* pending = new PendingChoice{WEBKIT_FILE_CHOOSER_REQUEST(g_object_ref(request))};
  g_signal_connect(panel, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingChoice*>(data);
    if (response == GTK_RESPONSE_ACCEPT && !pending->files) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      pending->files = g_ptr_array_new_with_free_func(g_free);
      for (GSList* f = files; f; f = f->next) g_ptr_array_add(pending->files, f->data);
      g_slist_free(files);
      g_ptr_array_add(pending->files, nullptr);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
  }), pending);
  g_signal_connect(panel, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
    auto* pending = static_cast<PendingChoice*>(data);
    if (pending->files) {
      webkit_file_chooser_request_select_files(
          pending->request, reinterpret_cast<const gchar* const*>(pending->files->pdata));
      g_ptr_array_unref(pending->files);
    } else {
      webkit_file_chooser_request_cancel(pending->request);  // no list at all, never an empty one
    }
    g_object_unref(pending->request);
    delete pending;
  }), pending);
  gtk_widget_show(panel);
  return TRUE;
}

gboolean VTLDelegate::runScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM)
    return FALSE;  // a text prompt and the leave-page question keep WebKitGTK's own dialogs
  const bool confirmation = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* alert = gtk_message_dialog_new(
      windowOf(view), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_OTHER, confirmation ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s",
      webkit_script_dialog_get_message(dialog));
  if (confirmation) {
    gtk_dialog_add_button(GTK_DIALOG(alert), confirmOk, firstButtonResponse);
    gtk_dialog_add_button(GTK_DIALOG(alert), confirmCancel, secondButtonResponse);
  }
  g_object_set_data(G_OBJECT(alert), pageDialogKey, alert);
  auto* pending = new PendingScriptDialog{webkit_script_dialog_ref(dialog)};
  g_signal_connect(alert, "response", G_CALLBACK(+[](GtkDialog* alert, gint response, gpointer data) {
    static_cast<PendingScriptDialog*>(data)->confirmed = dialogs::confirmed(response);
    gtk_widget_destroy(GTK_WIDGET(alert));
  }), pending);
  g_signal_connect(alert, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
    auto* pending = static_cast<PendingScriptDialog*>(data);
    if (webkit_script_dialog_get_dialog_type(pending->dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(pending->dialog, pending->confirmed);
    webkit_script_dialog_close(pending->dialog);
    webkit_script_dialog_unref(pending->dialog);
    delete pending;
  }), pending);
  gtk_widget_show(alert);
  return TRUE;
}

}  // namespace vtl

using namespace vtl;

extern "C" void vtl_delegate(void* window) {
  if (window == nullptr || !GTK_IS_WINDOW(window)) return;
  WebKitWebView* view = find_web_view(gtk_bin_get_child(GTK_BIN(window)));
  if (view == nullptr) return;
  g_object_ref(view);

  keepFullRateWhenHidden(view);
  holdActivity(std::make_unique<ProcessActivity>());
  holdDialogDelegate(std::make_unique<VTLDelegate>()).install(view);

  // A plain container becomes the window's child, the web view its only child, filling it and
  // following every resize.
  GtkWidget* container = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_hexpand(container, TRUE);
  gtk_widget_set_vexpand(container, TRUE);
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view));
  gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view));
  if (parent != GTK_WIDGET(window)) {
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window)))
      gtk_container_remove(GTK_CONTAINER(window), old);
  }
  gtk_container_add(GTK_CONTAINER(window), container);
  gtk_box_pack_start(GTK_BOX(container), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show(container);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  g_object_unref(view);
}

// --- the fingerprint check

namespace {

// Written by the reply's thread, read by the waiting main thread; shared by both until the last
// of them lets go, since the reply may still be finishing when the wait has returned.
struct CheckRecord {
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
};

constexpr guint waitTurnMs = 50;
constexpr gint64 cancelledReplyWaitMs = 500;  // for the reader's release, not for the person

}  // namespace

// The one place where the event loop is turned from inside other code. Page calls that arrive
// meanwhile are served inside the wait, and the wait ends only once they have finished too.
extern "C" int la_auth(const char* reason) {
  CallQueue* calls = CallQueue::active();
  if (calls && calls->closed()) return 0;  // no check starts once the window is closing
  // Once the page's document has ended (its web process gone), the check is nobody's.
  const CallQueue::Ticket forDocument = CallQueue::ticket();
  auto& service = fingerprint::currentService();
  auto record = std::make_shared<CheckRecord>();
  service.evaluate(reason ? reason : "", [record](bool success) {
    record->result.store(success ? 1 : 0, std::memory_order_relaxed);
    record->done.store(true, std::memory_order_release);
    g_main_context_wakeup(nullptr);  // the wait returns now, not at its next deadline
  });
  CallQueue::NestedServing serving(calls);
  // One turn at a time, each with a fresh 50 ms deadline; no turn when the reply came first.
  while (!record->done.load(std::memory_order_acquire) || !serving.idle()) {
    if (calls && (calls->closed() || !forDocument.wanted())) {
      // The window or the document has gone: the check ends now, the prompt with it, and the
      // reader is released.
      service.cancelAll();
      turnMainContextUntil([&] { return record->done.load(std::memory_order_acquire); },
                           cancelledReplyWaitMs);
      return 0;
    }
    turnMainContextOnce(waitTurnMs);
  }
  return record->result.load(std::memory_order_relaxed);
}

extern "C" void la_available(la_answer answer, void* context) {
  fingerprint::currentService().canEvaluate(
      [answer, context](bool available) { answer(available ? 1 : 0, context); });
}
