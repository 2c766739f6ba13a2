// A console window under test: the real window host and web view, pages from the loopback HTTPS
// fixture servers, and script run in the page with its (awaited) result as JSON text.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/window/windowhost.h"

namespace vtl::test {

class PageHarness {
 public:
  PageHarness();  // a window trusting the test CA
  WindowHost& host() { return *host_; }
  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return GTK_WINDOW(host_->nativeWindow()); }

  // Navigates and waits (bounded) for the load to finish; throws when it does not.
  void load(const std::string& address);
  void reload();
  // Runs an async function body in the page's main world; its awaited value as JSON text, or a
  // text starting with "error: " (an exception, or no answer within `seconds`).
  std::string call(const std::string& asyncBody, int seconds = 20);

 private:
  void waitForLoad();
  std::unique_ptr<WindowHost> host_;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
  bool committed_ = false;
};

// Turns the main context until `done` is true; false when the bound (seconds) ran out first.
bool turnUntil(const std::function<bool()>& done, int seconds = 20);

}  // namespace vtl::test
