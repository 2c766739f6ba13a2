// The console window's own title bar where the compositor would otherwise draw one, on GTK 3:
// GTK's header bar, made as GTK makes the title bar of its own frame.
#include "platform/window/own_titlebar_gtk.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace vtl {

bool drawOwnTitlebarWhereCompositorDecorates(GtkWindow* window) {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  // A Wayland client that takes the compositor's decoration learns nothing of it: its frame
  // extents are its own surface's, and no event tells the title bar's height.
  if (!GDK_IS_WAYLAND_DISPLAY(display) || !gdk_wayland_display_prefers_ssd(display)) return false;
  if (gtk_widget_get_realized(GTK_WIDGET(window)) || gtk_window_get_titlebar(window)) return false;
  GtkWidget* bar = gtk_header_bar_new();
  g_object_set(bar, "spacing", 0, "has-subtitle", FALSE, "show-close-button", TRUE, nullptr);
  // GTK's own frame draws its compact title bar by this class: the same look as on GNOME.
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "default-decoration");
  // GTK keeps the two titles one from here on, either way, and the buttons as the window allows.
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), gtk_window_get_title(window));
  gtk_window_set_titlebar(window, bar);  // the window owns it from here on
  return true;
#else
  (void)window;
  return false;
#endif
}

}  // namespace vtl
