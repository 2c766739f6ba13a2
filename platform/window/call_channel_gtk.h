// The native side of the page's call channel on WebKitGTK: the page-side scripts, the message
// handler in our own script world, the lock to the console's origin and the serial call queue.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/calls/binding.h"
#include "platform/calls/call_queue.h"
#include "platform/calls/dispatcher.h"
#include "platform/base/glib_ptr.h"

namespace vtl {

class CallChannel {
 public:
  // Installs the main-world channel script, before any binding, in every top-level document.
  CallChannel(WebKitWebView* view, WebKitUserContentManager* content);
  ~CallChannel();
  CallChannel(const CallChannel&) = delete;
  CallChannel& operator=(const CallChannel&) = delete;

  // Set once: bound functions exist, and are served, only in top-level documents of this origin.
  void setOrigin(const std::string& origin);
  void bind(const std::string& name, binding::BoundFunction function);
  // The window is closing: no queued call runs, and no reply is sent any more.
  void close();
  // The document shown has ended with its web process: its waiting calls are dropped, and its
  // running ones are no longer wanted; calls come again from the next document of the origin.
  void documentEnded();

 private:
  static gboolean onMessage(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  void addScript(const std::string& source, const char* world);
  void evaluate(const std::string& source, const char* world);

  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<WebKitUserContentManager> content_;
  gulong messageHandler_ = 0;
  gulong loadHandler_ = 0;
  std::string origin_;
  std::string committedOrigin_;  // the origin of the document now shown, as of its commit
  std::shared_ptr<binding::BindingTable> bindings_ = std::make_shared<binding::BindingTable>();
  std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);  // read by answers still on their way
  CallQueue queue_;
};

}  // namespace vtl
