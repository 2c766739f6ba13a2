#include "platform/fingerprint/fingerprint_prompt.h"

#include <gtk/gtk.h>

namespace vtl::fingerprint {

struct Prompt::Widgets {
  GtkWidget* window = nullptr;
  GtkWidget* hint = nullptr;
  std::function<void()> onCancel;
  bool closing = false;

  void cancel() {
    if (closing) return;
    closing = true;
    if (auto callback = std::move(onCancel)) callback();
  }
};

namespace {

GtkWindow* activeWindow() {
  GtkWindow* fallback = nullptr;
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* w = windows; w; w = w->next) {
    auto* window = GTK_WINDOW(w->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window)) ||
        gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL)
      continue;
    if (gtk_window_is_active(window)) found = window;
    if (!fallback) fallback = window;
  }
  g_list_free(windows);
  return found ? found : fallback;
}

}  // namespace

Prompt::Prompt(const std::string& reason, std::function<void()> onCancel)
    : widgets_(new Widgets{nullptr, nullptr, std::move(onCancel)}) {
  GtkWindow* parent = activeWindow();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  widgets_->window = window;
  gtk_window_set_title(GTK_WINDOW(window), "Empreinte digitale");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  // Not modal: GTK drops the window manager's close request for every window that a modal grab
  // excludes (and under openbox the close still got lost with the grab kept to a window group of
  // the prompt's own). Transient for the console, the prompt stays above it and takes the focus
  // when shown, and the console can always be closed, which cancels the check.
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER_ON_PARENT);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 18);
  GtkWidget* reasonLabel = gtk_label_new(reason.c_str());
  gtk_widget_set_name(reasonLabel, "reason");
  gtk_label_set_line_wrap(GTK_LABEL(reasonLabel), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(reasonLabel), 48);
  GtkWidget* ask = gtk_label_new("Posez votre doigt sur le lecteur d'empreintes.");
  widgets_->hint = gtk_label_new("");
  gtk_widget_set_name(widgets_->hint, "hint");
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  GtkWidget* cancel = gtk_button_new_with_label("Annuler");
  gtk_widget_set_name(cancel, "cancel");
  gtk_container_add(GTK_CONTAINER(buttons), cancel);
  gtk_box_pack_start(GTK_BOX(box), reasonLabel, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), ask, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), widgets_->hint, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  g_signal_connect(cancel, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
    static_cast<Widgets*>(data)->cancel();
  }), widgets_);
  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    static_cast<Widgets*>(data)->cancel();
    return TRUE;  // the prompt goes when the check has ended, not before
  }), widgets_);
  g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event,
                                                             gpointer data) -> gboolean {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    static_cast<Widgets*>(data)->cancel();
    return TRUE;
  }), widgets_);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

Prompt::~Prompt() {
  widgets_->closing = true;
  gtk_widget_destroy(widgets_->window);
  delete widgets_;
}

void Prompt::showHint(const std::string& hint) {
  gtk_label_set_text(GTK_LABEL(widgets_->hint), hint.c_str());
}

std::string retryHint(const std::string& verifyResult) {
  if (verifyResult == "verify-retry-scan") return "Lecture incomplète : recommencez.";
  if (verifyResult == "verify-swipe-too-short") return "Glissement trop court : recommencez.";
  if (verifyResult == "verify-finger-not-centered") return "Doigt mal centré : recommencez.";
  if (verifyResult == "verify-remove-and-retry") return "Retirez votre doigt, puis recommencez.";
  return "";
}

}  // namespace vtl::fingerprint
