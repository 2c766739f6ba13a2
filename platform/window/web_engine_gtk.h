// The web engine's set-up for a console window: the page's web process runs confined (WebKit's
// sandbox: bubblewrap, with the buses filtered by xdg-dbus-proxy), and only once the system can.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace vtl {

// Whether a web process may start, once the sandbox's check has answered.
enum class Confinement { Pending, Ready, Unavailable };

class WebEngine {
 public:
  // Turns the sandbox on before any web process exists, and starts, on the main context, a check
  // that the sandbox can run here. Once per process; later calls return the same engine.
  static WebEngine& start();

  Confinement confinement() const { return confinement_; }
  // Runs a load on the main context as soon as a web process may start: at once when it may,
  // after the check when it is pending (the latest load asked for wins), never when the sandbox
  // cannot run here. The console never starts an unconfined web process by itself.
  void whenReady(std::function<void()> load);
  // Forgets a load still waiting for the check: its window is gone.
  void forgetWaiting() { waiting_ = nullptr; }

 private:
  WebEngine() = default;
  void checked(bool ready);

  Confinement confinement_ = Confinement::Pending;
  std::function<void()> waiting_;
};

}  // namespace vtl
