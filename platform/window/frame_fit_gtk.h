// Fitting of the console window's outer frame, title bar included, to the asked size: centred on
// its monitor's work area, and clamped to that area where the area is the smaller.
#pragma once

#include <gtk/gtk.h>

#include <optional>

namespace vtl {

// The outer frame for an asked size in a work area: each dimension clamped to the area's, then
// centred, so that a clamped dimension starts at the area's origin.
GdkRectangle fittedFrame(int width, int height, const GdkRectangle& area);

// Watches one window and fits its frame for a short while after start(). The window manager
// changes the frame's borders when the window becomes resizable (a resize handle appears), so
// the fit is redone when they change; moves and resizes after that while are the user's own.
// Made before the window is realized: where the compositor would draw a title bar of a height
// the window is never told, the window draws its own (own_titlebar_gtk.h), so that all of the
// frame it fits is its own.
class FrameFit {
 public:
  explicit FrameFit(GtkWindow* window);
  ~FrameFit();
  FrameFit(const FrameFit&) = delete;
  FrameFit& operator=(const FrameFit&) = delete;

  void start(int width, int height);

 private:
  struct Request {
    int width, height, x, y;  // the client size and frame position last asked of the window
    bool moved;
    bool operator==(const Request&) const = default;
  };

  void fit();
  static gboolean onFrameChanged(GtkWidget*, GdkEvent*, gpointer data);
  static int clientTitlebarHeight(GtkWindow* window);

  GtkWindow* window_;  // not owned; a weak pointer, cleared when the window goes
  gulong configureHandler_ = 0;
  gulong propertyHandler_ = 0;
  int width_ = 0;
  int height_ = 0;
  gint64 until_ = 0;
  std::optional<Request> asked_;
};

}  // namespace vtl
