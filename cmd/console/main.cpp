// The Vantrel console: chooses the console server, opens its console page in one window and runs
// until the user closes it.
#include <cstdio>
#include <ctime>

#include "cmd/console/address.h"
#include "cmd/console/identity.h"
#include "cmd/console/native.h"
#include "cmd/console/secrets_guard.h"
#include "cmd/console/server.h"
#include "cmd/console/settings.h"
#include "cmd/console/touchid.h"
#include "platform/session/single_instance.h"
#include "platform/window/windowhost.h"

namespace vtl {
namespace {

constexpr const char* windowTitle = "Vantrel — Console";
constexpr int windowWidth = 1400;
constexpr int windowHeight = 900;

WindowOptions windowOptions() {
  return {.debug = false, .parent = nullptr, .extraCaFile = extraCaFile, .applicationId = applicationId};
}

// Owns the window from creation to destruction; false only when no window could be made.
bool run(const std::string& consoleAddress, SingleInstance& instance) {
  auto window = WindowHost::create(windowOptions());
  if (!window) return false;  // the host is destroyed on every way out by its owner
  instance.attach(window->nativeWindow());
  window->setTitle(windowTitle);
  window->setSize(windowWidth, windowHeight, SizeHint::None);
  vtl_delegate(window->nativeWindow());
  bindTouchID(*window, consoleAddress);
  window->navigate(consoleAddress);
  window->run();
  return true;
}

}  // namespace
}  // namespace vtl

int main() {
  vtl::keepSecretsOutOfDumps();
  // One console per session: a later launch brings the open one to the front, before any probe.
  auto instance = vtl::SingleInstance::claim(vtl::applicationId);
  if (instance.handedOver()) return 0;
  // The web engine starts while the servers are probed; the window comes once the choice is made.
  std::string base;
  vtl::WindowHost::prepare(vtl::windowOptions(), vtl::primaryServer, [&base] { base = vtl::pickServer(); });
  const auto seconds = static_cast<std::int64_t>(std::time(nullptr));
  if (!vtl::run(vtl::consoleAddress(base, seconds), instance)) {
    std::fputs("vantrel-console: cannot open a window (is a display available?)\n", stderr);
    return 1;
  }
  return 0;
}
