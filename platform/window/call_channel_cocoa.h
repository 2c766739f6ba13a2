// The native side of the page's call channel on WKWebView, shared with Linux: our relay in a
// content world of our own, the handler "external", the lock to the console's origin, the serial
// call queue, and replies evaluated in that world.
#pragma once

#import <WebKit/WebKit.h>

#include <memory>
#include <string>

#include "platform/calls/binding.h"
#include "platform/calls/call_queue.h"
#include "platform/calls/dispatcher.h"

@class VTLHostMessageHandler;

namespace vtl {

class CallChannel {
 public:
  CallChannel();
  CallChannel(const CallChannel&) = delete;
  CallChannel& operator=(const CallChannel&) = delete;

  // Installs the channel's page side in `view`, before any binding.
  void install(WKWebView* view);
  // Set once: bound functions exist, and are served, only in main-frame documents of this origin.
  void setOrigin(const std::string& origin);
  void bind(const std::string& name, binding::BoundFunction function);
  // The main frame has committed the document at the web view's address.
  void navigationCommitted();
  // The window is closing: no queued call runs, and no reply is sent any more.
  void close();
  // The document shown has ended with its web process: its calls are abandoned.
  void documentEnded();
  // The handler passes on no message any more.
  void detach();

  // A message the relay posted to the handler.
  void receive(WKScriptMessage* message);

 private:
  void serveCall(std::string token, std::string message);
  void deliverReply(const std::string& token, const binding::Reply& reply);
  void addScript(const std::string& source, WKContentWorld* inWorld);

  __unsafe_unretained WKWebView* view_ = nil;  // the host's, which outlives its channel
  WKContentWorld* world_ = nil;  // our relay's world, invisible to the page's own script
  VTLHostMessageHandler* handler_ = nil;
  bool closed_ = false;
  std::string origin_;
  std::string committedOrigin_;  // of the document the main frame shows, once committed
  std::shared_ptr<binding::BindingTable> bindings_ = std::make_shared<binding::BindingTable>();
  // The page's calls, one at a time in arrival order; each turn of it is a block on the main run
  // loop. `open_` is read by answers still on their way when the window has gone.
  CallQueue calls_;
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
};

}  // namespace vtl
