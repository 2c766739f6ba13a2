#include "platform/window/drawing_rule.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace vtl {

namespace {

// Mesa reads a boolean variable as true unless it is empty or one of these.
bool mesaTrue(const std::optional<std::string>& value) {
  if (!value || value->empty()) return false;
  std::string lower;
  for (char c : *value) lower += char(std::tolower(static_cast<unsigned char>(c)));
  return lower != "0" && lower != "false" && lower != "no" && lower != "n";
}

// Mesa's drivers that rasterise on the processor.
bool softwareGallium(const std::optional<std::string>& driver) {
  constexpr std::array<std::string_view, 3> software{"llvmpipe", "softpipe", "swrast"};
  return driver && std::find(software.begin(), software.end(), *driver) != software.end();
}

// Kernel drivers whose render node draws nothing itself: Mesa renders on the processor there.
bool hardwareNode(const std::string& driver) {
  constexpr std::array<std::string_view, 2> virtualOnly{"vgem", "vkms"};
  return std::find(virtualOnly.begin(), virtualOnly.end(), driver) == virtualOnly.end();
}

}  // namespace

Drawing drawingAtStart(const DrawingFacts& facts) {
  if (facts.engineVariableSet) return Drawing::EngineDefault;
  if (mesaTrue(facts.libglAlwaysSoftware) || softwareGallium(facts.galliumDriver))
    return Drawing::NoGpuCompositing;
  const auto& nodes = facts.renderNodeDrivers;
  return std::any_of(nodes.begin(), nodes.end(), hardwareNode) ? Drawing::GpuCompositing
                                                               : Drawing::NoGpuCompositing;
}

std::optional<Drawing> drawingAfterEarlyEnd(Drawing current) {
  switch (current) {
    case Drawing::GpuCompositing:
    case Drawing::NoGpuCompositing: return Drawing::SoftwareOnly;
    case Drawing::EngineDefault:
    case Drawing::SoftwareOnly: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace vtl
