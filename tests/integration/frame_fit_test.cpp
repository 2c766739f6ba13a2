// The rule that places the console window's outer frame in a monitor's work area: clamped in each
// dimension to the area, then centred.
#include <gtest/gtest.h>

#include "platform/window/frame_fit_gtk.h"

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

}  // namespace
}  // namespace vtl
