// The rule that fits the console window's outer frame, title bar included, to a work area (the
// screen less its panels, Dock or menu bar): each dimension clamped to the area's, then centred
// in it, so that a clamped dimension starts at the area's origin. Shared by both platform sides.
#pragma once

#include <algorithm>

namespace vtl::framefit {

template <typename Number>
struct Frame {
  Number x, y, width, height;
};

template <typename Number>
constexpr Number centredStart(Number origin, Number areaSize, Number size) {
  return origin + (areaSize - size) / 2;
}

template <typename Number>
constexpr Frame<Number> fitted(Number width, Number height, const Frame<Number>& area) {
  // A frame larger than the work area would leave its title bar or an edge out of reach.
  const Number w = std::min(width, area.width);
  const Number h = std::min(height, area.height);
  return {centredStart(area.x, area.width, w), centredStart(area.y, area.height, h), w, h};
}

// True when the asked size does not fit the area, so that the fit, not the platform's own
// centring, places the window.
template <typename Number>
constexpr bool exceeds(Number width, Number height, const Frame<Number>& area) {
  return width > area.width || height > area.height;
}

}  // namespace vtl::framefit
