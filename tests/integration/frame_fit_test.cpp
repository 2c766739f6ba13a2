// The rule that places the console window's outer frame in a monitor's work area: clamped in each
// dimension to the area, then centred; and the frame it fits, on an X11 display, the window manager's.
#include <gtest/gtest.h>

#include "platform/window/frame_fit_gtk.h"

#include <gdk/gdkx.h>

namespace vtl {
namespace {

TEST(FittedFrame, ClampsEachDimensionThenCentres) {
  struct Case {
    GdkRectangle area;
    GdkRectangle frame;
    const char* what;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, {260, 90, 1400, 900}, "large enough: centred"},
      {{0, 0, 1400, 900}, {0, 0, 1400, 900}, "exactly the size"},
      {{0, 0, 1280, 1024}, {0, 62, 1280, 900}, "too narrow only"},
      {{0, 0, 1920, 780}, {260, 0, 1400, 780}, "too low only"},
      {{0, 0, 1366, 768}, {0, 0, 1366, 768}, "both"},
      {{0, 300, 1920, 780}, {260, 300, 1400, 780}, "below a top bar"},
      {{1920, 0, 1280, 800}, {1920, 0, 1280, 800}, "a second monitor on the right"},
      {{-1280, 0, 1280, 1024}, {-1280, 62, 1280, 900}, "a monitor left of the origin"},
      {{0, 0, 1401, 901}, {0, 0, 1400, 900}, "an odd margin rounds towards the origin"},
  };
  for (const auto& c : cases) {
    const GdkRectangle frame = fittedFrame(1400, 900, c.area);
    EXPECT_EQ(frame.x, c.frame.x) << c.what;
    EXPECT_EQ(frame.y, c.frame.y) << c.what;
    EXPECT_EQ(frame.width, c.frame.width) << c.what;
    EXPECT_EQ(frame.height, c.frame.height) << c.what;
  }
}

// On X11 the window manager draws the frame and tells its extents: the window keeps that frame
// and draws no title bar of its own (two title bars otherwise, the fit none the wiser).
TEST(FrameFit, DrawsNoTitlebarOfItsOwnUnderAnX11WindowManager) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X11 display";
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  {
    FrameFit fit(window);
    gtk_widget_show_all(GTK_WIDGET(window));
    fit.start(1400, 900);
    EXPECT_EQ(gtk_window_get_titlebar(window), nullptr);
  }
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace
}  // namespace vtl
