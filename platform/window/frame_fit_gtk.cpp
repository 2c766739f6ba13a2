// Fitting of the console window's outer frame to the asked size, on GTK 3: the frame's borders
// are known only once the window manager has framed the window, so the fit follows its changes.
#include "platform/window/frame_fit_gtk.h"

#include <algorithm>

#include "platform/window/frame_fit.h"
#include "platform/window/own_titlebar_gtk.h"

namespace vtl {

namespace {

constexpr gint64 fitWindowUs = 2 * G_USEC_PER_SEC;

}  // namespace

GdkRectangle fittedFrame(int width, int height, const GdkRectangle& area) {
  const auto frame = framefit::fitted<int>(width, height, {area.x, area.y, area.width, area.height});
  return {frame.x, frame.y, frame.width, frame.height};
}

FrameFit::FrameFit(GtkWindow* window) : window_(window) {
  drawOwnTitlebarWhereCompositorDecorates(window_);
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  configureHandler_ = g_signal_connect(window_, "configure-event", G_CALLBACK(onFrameChanged), this);
  propertyHandler_ =
      g_signal_connect(window_, "property-notify-event", G_CALLBACK(onFrameChanged), this);
}

FrameFit::~FrameFit() {
  if (!window_) return;
  g_signal_handler_disconnect(window_, configureHandler_);
  g_signal_handler_disconnect(window_, propertyHandler_);
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

void FrameFit::start(int width, int height) {
  width_ = width;
  height_ = height;
  asked_.reset();
  until_ = g_get_monotonic_time() + fitWindowUs;
  fit();
}

// The height of the title bar GTK draws for a client-side frame: the window's internal child
// beside its content. None with a window manager's frame.
int FrameFit::clientTitlebarHeight(GtkWindow* window) {
  struct Search {
    GtkWidget* content;
    int height = 0;
  } search{gtk_bin_get_child(GTK_BIN(window))};
  gtk_container_forall(GTK_CONTAINER(window), [](GtkWidget* child, gpointer data) {
    auto* search = static_cast<Search*>(data);
    if (child != search->content && gtk_widget_get_visible(child))
      search->height = std::max(search->height, gtk_widget_get_allocated_height(child));
  }, &search);
  return search.height;
}

void FrameFit::fit() {
  if (!window_ || width_ <= 0 || height_ <= 0 || g_get_monotonic_time() > until_) return;
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window_));
  int borderWidth = 0, borderHeight = 0;
  if (gdkWindow) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdkWindow, &frame);
    borderWidth = std::max(0, frame.width - gdk_window_get_width(gdkWindow));
    borderHeight = std::max(0, frame.height - gdk_window_get_height(gdkWindow));
  }
  // Where GTK draws the frame itself (Wayland), the title bar it adds, its own or ours, lies
  // outside the size asked for; the compositor's own extents are then none.
  borderHeight += clientTitlebarHeight(window_);

  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* monitor = gdkWindow ? gdk_display_get_monitor_at_window(display, gdkWindow)
                                  : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle frame{0, 0, width_, height_};
  if (monitor) {
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    frame = fittedFrame(width_, height_, area);
  }

  const Request request{std::max(1, frame.width - borderWidth),
                        std::max(1, frame.height - borderHeight), frame.x, frame.y,
                        monitor != nullptr};
  if (asked_ == request) return;  // what was asked is on its way
  asked_ = request;
  gtk_window_resize(window_, request.width, request.height);
  if (request.moved) gtk_window_move(window_, request.x, request.y);
}

gboolean FrameFit::onFrameChanged(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<FrameFit*>(data)->fit();
  return FALSE;
}

}  // namespace vtl
