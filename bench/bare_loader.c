/* The floor of start-up on this engine: a GTK window with a WebKitGTK view, nothing else. It loads
 * one address and, by default, exits once the page's load event has fired; with --stay it keeps
 * the window until it is closed or sent SIGTERM, so that its memory can be read after the load.
 * --sandbox turns WebKit's web-process sandbox on before the view exists, as the console does;
 * --never draws without GPU compositing (the hardware-acceleration policy "never").
 * Usage: bare_loader URL [--stay] [--sandbox] [--never] */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean stay;

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event == WEBKIT_LOAD_FINISHED && !stay) gtk_main_quit();
}

int main(int argc, char **argv) {
  gboolean sandbox = FALSE, never = FALSE;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--stay") == 0) {
      stay = TRUE;
    } else if (strcmp(argv[i], "--sandbox") == 0) {
      sandbox = TRUE;
    } else if (strcmp(argv[i], "--never") == 0) {
      never = TRUE;
    } else {
      argc = 0;
      break;
    }
  }
  if (argc < 2) {
    g_printerr("usage: %s URL [--stay] [--sandbox] [--never]\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  if (sandbox) webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  GtkWidget *view = webkit_web_view_new();
  if (never)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
