// How the page is drawn on this machine, decided at start from what needs no GL context (the
// render nodes the session can open, Mesa's and WebKit's variables), and changed at most once.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vtl {

enum class Drawing {
  EngineDefault,      // the person set one of WebKit's own variables: WebKit reads it, we decide nothing
  GpuCompositing,     // a hardware GPU can draw: the engine's GPU path
  NoGpuCompositing,   // none can: the hardware-acceleration policy "never"
  SoftwareOnly,       // the GPU path failed: "never", and GL (which the engine still starts) by
                      // Mesa's own software rasteriser
};

struct DrawingFacts {
  bool engineVariableSet = false;  // WEBKIT_DISABLE_COMPOSITING_MODE or WEBKIT_DISABLE_DMABUF_RENDERER, any value
  // The kernel drivers of the render nodes (/dev/dri/renderD*) that the session can open.
  std::vector<std::string> renderNodeDrivers;
  std::optional<std::string> libglAlwaysSoftware;  // Mesa's LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> galliumDriver;        // Mesa's GALLIUM_DRIVER
};

// The drawing at start.
Drawing drawingAtStart(const DrawingFacts& facts);
// The drawing of the next load after a web process ended before its page was drawn, or nothing
// to keep the current one (the person's choice, or the change already made).
std::optional<Drawing> drawingAfterEarlyEnd(Drawing current);

}  // namespace vtl
