// The window host: one top-level window holding the platform's web engine. It creates, titles,
// sizes, navigates, runs and destroys the window, and binds native functions into page script.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/calls/binding.h"

namespace vtl {

enum class SizeHint { None, Min, Max, Fixed };

struct WindowOptions {
  bool debug = false;         // developer tools in the page
  void* parent = nullptr;     // a platform window to be transient for, or none
  std::string extraCaFile;    // one more PEM CA trusted for the page's TLS, or "" (system only)
  std::string applicationId;  // the desktop entry's name: window class, Wayland app id, icon; or ""
};

class WindowHost {
 public:
  // Builds the window ahead of the choice of server, without showing it, and starts the web
  // engine behind it (the console view's page in the engine's processes, a connection to the
  // address's server) while `work` runs on a thread of its own; returns once `work` has finished.
  // The next create() shows this window.
  static void prepare(const WindowOptions& options, const std::string& address,
                      std::function<void()> work);
  // Creates and shows the window; nothing when no window can be made (no display).
  static std::unique_ptr<WindowHost> create(const WindowOptions& options);
  // Destroys the host: queued work runs first; a window still open is closed.
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  void setTitle(const std::string& title);
  // The outer frame's size, at most the screen's work area; centres the window.
  // SizeHint::None makes it freely resizable.
  void setSize(int width, int height, SizeHint hint);
  // The platform window (a GtkWindow on Linux), owned by the host, valid until it closes.
  void* nativeWindow() const;
  void navigate(const std::string& address);
  // Runs the event loop until the user has closed the window.
  void run();
  // Queues work to the main thread; it runs at a later turn of the event loop.
  void dispatch(std::function<void()> work);

  // Bound functions exist, and are served, only in main-frame documents of this origin
  // (as location.origin writes it). Until it is set, no call reaches the native side.
  void setBindingOrigin(const std::string& origin);
  // Makes `function` callable from page script as the global `name`, returning a promise.
  void bind(const std::string& name, binding::BoundFunction function);

  // Runs script in the page's main frame (tests and tools).
  void evaluate(const std::string& script);

  struct Impl;

 private:
  explicit WindowHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vtl
