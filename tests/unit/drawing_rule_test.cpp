/*
 * Pins two decisions about how the window is drawn: the one made at start from the machine and the
 * environment, and the one made after a web process ends early. The facts are written out in each
 * row rather than read from the machine.
 */
#include <gtest/gtest.h>

#include "platform/window/drawing_rule.h"

namespace vtl {
namespace {

// The drawing at start for what the machine and the person's environment say.
TEST(DrawingRule, AtStart) {
  using D = Drawing;
  // A variable that is absent, as distinct from one set to an empty text; for Mesa's switch both
  // leave the GPU in use.
  const std::optional<std::string> unset;
  struct Case {
    const char* what;
    DrawingFacts facts;
    Drawing drawing;
  };
  // The first fact overrides the rest: {true, {}, "1", "llvmpipe"} gives EngineDefault, although
  // the other three each speak for software. The driver list needs just one real GPU, so "vkms"
  // beside "amdgpu" still composites on it.
  const Case cases[] = {
      {"no render node (a VM, a remote desktop, this machine)", {false, {}, unset, unset}, D::NoGpuCompositing},
      {"a GPU's render node", {false, {"i915"}, unset, unset}, D::GpuCompositing},
      {"an NVIDIA node", {false, {"nvidia"}, unset, unset}, D::GpuCompositing},
      {"only a virtual node that draws nothing", {false, {"vgem"}, unset, unset}, D::NoGpuCompositing},
      {"a virtual node beside a GPU's", {false, {"vkms", "amdgpu"}, unset, unset}, D::GpuCompositing},
      {"Mesa told to draw in software", {false, {"i915"}, "1", unset}, D::NoGpuCompositing},
      {"Mesa's true, spelled otherwise", {false, {"i915"}, "TRUE", unset}, D::NoGpuCompositing},
      {"Mesa's software switch off", {false, {"i915"}, "0", unset}, D::GpuCompositing},
      {"Mesa's switch empty", {false, {"i915"}, "", unset}, D::GpuCompositing},
      {"Mesa's switch 'false'", {false, {"i915"}, "false", unset}, D::GpuCompositing},
      {"llvmpipe asked for", {false, {"i915"}, unset, "llvmpipe"}, D::NoGpuCompositing},
      {"softpipe asked for", {false, {}, unset, "softpipe"}, D::NoGpuCompositing},
      {"a hardware gallium driver asked for", {false, {"i915"}, unset, "iris"}, D::GpuCompositing},
      {"software asked for, no driver of that name (UI process abort otherwise)",
       {false, {}, "1", "nonexistent"}, D::NoGpuCompositing},
      {"the person set a WebKit variable, no GPU", {true, {}, unset, unset}, D::EngineDefault},
      {"the person set a WebKit variable, a GPU", {true, {"i915"}, unset, unset}, D::EngineDefault},
      {"the person's variable wins over Mesa's", {true, {}, "1", "llvmpipe"}, D::EngineDefault},
  };
  for (const auto& c : cases) EXPECT_EQ(drawingAtStart(c.facts), c.drawing) << c.what;
}

// After a web process that ended before drawing: one change, to the safest way, then none; the
// person's choice is never changed.
TEST(DrawingRule, AfterAnEarlyEndChangesOnce) {
  EXPECT_EQ(drawingAfterEarlyEnd(Drawing::GpuCompositing), Drawing::SoftwareOnly);
  EXPECT_EQ(drawingAfterEarlyEnd(Drawing::NoGpuCompositing), Drawing::SoftwareOnly);
  // An empty result means no further change. From GpuCompositing the steps are SoftwareOnly, then
  // nothing, so repeated early ends cannot go round in a circle.
  EXPECT_EQ(drawingAfterEarlyEnd(Drawing::SoftwareOnly), std::nullopt);
  EXPECT_EQ(drawingAfterEarlyEnd(Drawing::EngineDefault), std::nullopt);
}

}  // namespace
}  // namespace vtl
