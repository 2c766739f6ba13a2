// The web engine's set-up for a console window: the page's web process runs confined (WebKit's
// sandbox: bubblewrap, with the buses filtered by xdg-dbus-proxy), and only once the system can;
// the page is drawn as the machine allows (no GPU compositing where no GPU draws).
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/window/drawing_rule.h"

namespace vtl {

// Whether a web process may start, once the sandbox's check has answered.
enum class Confinement { Pending, Ready, Unavailable };

class WebEngine {
 public:
  // Turns the sandbox on before any web process exists, and starts, on the main context, a check
  // that the sandbox can run here. Once per process; later calls return the same engine.
  static WebEngine& start();
  // Decides how pages are drawn, once, and puts it in the environment. Before any other thread
  // exists, since the environment is shared; start() does it too, where nothing called it before.
  static void decideDrawing();

  Confinement confinement() const { return confinement_; }
  // Runs a load on the main context as soon as a web process may start: at once when it may,
  // after the check when it is pending (the latest load asked for wins), never when the sandbox
  // cannot run here. The console never starts an unconfined web process by itself.
  void whenReady(std::function<void()> load);
  // Forgets a load still waiting for the check: its window is gone.
  void forgetWaiting() { waiting_ = nullptr; }

  // How pages are drawn: decided once at start, changed at most once after a failure.
  Drawing drawing() const { return drawing_; }
  // Gives a view's settings the drawing decided.
  void drawOn(WebKitSettings* settings) const;
  // A web process ended before its page was drawn: the next one draws the safest way, once.
  // True when the drawing changed, and the views' settings need drawOn() again; the environment
  // follows just before the next load, when the probe's thread has ended.
  bool earlyEnd();

 private:
  WebEngine() = default;
  void checked(bool ready);

  Confinement confinement_ = Confinement::Pending;
  Drawing drawing_ = Drawing::EngineDefault;
  bool environmentDue_ = false;  // the drawing changed, its environment not yet set
  std::function<void()> waiting_;
};

}  // namespace vtl
