#include "platform/window/call_channel_cocoa.h"

#import <Foundation/Foundation.h>

#include <functional>
#include <optional>

#include "platform/calls/origin_parts.h"
#include "platform/calls/page_scripts.h"
#include "platform/window/strings_cocoa.h"

// The handler holds a plain pointer to the channel, cleared before the channel goes.
@interface VTLHostMessageHandler : NSObject <WKScriptMessageHandler>
- (instancetype)initWithChannel:(nullable vtl::CallChannel*)channel;
- (void)detach;
@property(nonatomic, nullable) vtl::CallChannel* channel;
@end

@implementation VTLHostMessageHandler
- (instancetype)initWithChannel:(vtl::CallChannel*)channel {
  self = [super init];
  if (self != nil) _channel = channel;
  return self;
}
- (void)detach {
  _channel = nullptr;
}
- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message {
  if (self.channel != nullptr) self.channel->receive(message);
}
@end

namespace vtl {

CallChannel::CallChannel()
    : calls_{[](std::function<void()> work) {
               CFRunLoopRef mainLoop = CFRunLoopGetMain();
               auto shared = std::make_shared<std::function<void()>>(std::move(work));
               CFRunLoopPerformBlock(mainLoop, kCFRunLoopCommonModes, ^{
                 (*shared)();
               });
               CFRunLoopWakeUp(mainLoop);
             },
             {binding::maxWaitingCalls, binding::maxWaitingBytes}} {}

void CallChannel::install(WKWebView* view) {
  view_ = view;
  // The channel's page side exists before any binding, in every top-level document; the relay
  // and the handler live in our own world, which page frames cannot reach.
  world_ = [WKContentWorld worldWithName:toNSString(pagescripts::worldName)];
  addScript(pagescripts::channel(), nil);
  handler_ = [[VTLHostMessageHandler alloc] initWithChannel:this];
  [view_.configuration.userContentController
      addScriptMessageHandler:handler_
                 contentWorld:world_
                         name:toNSString(pagescripts::handlerName)];
}

void CallChannel::setOrigin(const std::string& origin) {
  if (!origin_.empty() || origin.empty()) return;  // set once, for good
  origin_ = origin;
  const std::string relay = pagescripts::relay(origin);
  addScript(relay, world_);
  if (view_ != nil)
    [view_ evaluateJavaScript:toNSString(relay)
                      inFrame:nil
               inContentWorld:world_
            completionHandler:nil];
}

void CallChannel::bind(const std::string& name, binding::BoundFunction function) {
  bindings_->add(name, std::move(function));
  const std::string script = pagescripts::boundFunction(name, origin_);
  addScript(script, nil);
  // The document current at binding time gets it too.
  if (view_ != nil) [view_ evaluateJavaScript:toNSString(script) completionHandler:nil];
}

// The web view's address names the document being loaded as soon as a navigation starts, one
// that may never commit (a download): the origin is taken when the main frame commits, from the
// address's own parts as the engine parsed it (an address parser of ours may refuse characters
// that the engine leaves unescaped in a query or fragment, "[ ] | { } ^").
void CallChannel::navigationCommitted() {
  NSURL* address = view_.URL;
  if (address == nil) {
    committedOrigin_.clear();
    return;
  }
  NSNumber* port = address.port;
  committedOrigin_ = originFromParts(toStdString(address.scheme), toStdString(address.host),
                                     port != nil ? static_cast<long>(port.integerValue) : 0);
}

void CallChannel::close() {
  closed_ = true;
  *open_ = false;
  calls_.close();  // no queued page call runs once the window is closing
}

void CallChannel::documentEnded() {
  committedOrigin_.clear();
  calls_.abandon();
}

void CallChannel::detach() {
  [handler_ detach];
}

// The native half of the origin lock: only the main frame, and only while it shows a document
// of the console's origin. The relay checks the same on the page side.
void CallChannel::receive(WKScriptMessage* message) {
  WKFrameInfo* frame = message.frameInfo;
  if (!frame.isMainFrame || origin_.empty()) return;
  WKSecurityOrigin* origin = frame.securityOrigin;
  if (originFromParts(toStdString(origin.protocol), toStdString(origin.host), origin.port) !=
      origin_)
    return;
  // The relay posts [token of its document, call message].
  id body = message.body;
  if (![body isKindOfClass:[NSArray class]]) return;
  NSArray* parts = (NSArray*)body;
  if (parts.count != 2) return;
  id token = [parts objectAtIndex:0];
  id text = [parts objectAtIndex:1];
  if (![token isKindOfClass:[NSString class]] || ![text isKindOfClass:[NSString class]]) return;
  serveCall(toStdString((NSString*)token), toStdString((NSString*)text));
}

// The one place where a page call becomes its reply: the call waits its turn in the serial
// queue, and its reply goes to the document that made it, unless the window has gone.
// A call that may not run is refused at once, never left pending.
void CallChannel::serveCall(std::string token, std::string message) {
  auto refuseWith = [this, token](std::optional<std::int64_t> id, const std::string& why) {
    if (id) deliverReply(token, {*id, -1, binding::failure(why).json});
  };
  if (closed_) return refuseWith(binding::callIdOf(message), "the console is closing");
  auto refused = binding::enqueue(
      calls_, bindings_, SecretText(message.begin(), message.end()),
      [this, token, open = open_](binding::Reply reply) {
        if (*open) deliverReply(token, reply);
      },
      [refuseWith, open = open_](std::optional<std::int64_t> id, const std::string& why) {
        if (*open) refuseWith(id, why);
      });
  if (refused) refuseWith(binding::callIdOf(message), refused->message);
}

void CallChannel::deliverReply(const std::string& token, const binding::Reply& reply) {
  // A document of another origin never sees a reply, even one addressed to a call it inherited.
  if (closed_ || view_ == nil || world_ == nil) return;
  if (origin_.empty() || committedOrigin_ != origin_) return;
  const SecretText text = binding::relayDetail(token, reply);
  const std::string script = pagescripts::deliver(std::string(text.begin(), text.end()));
  [view_ evaluateJavaScript:toNSString(script)
                    inFrame:nil
             inContentWorld:world_
          completionHandler:nil];
}

void CallChannel::addScript(const std::string& source, WKContentWorld* inWorld) {
  NSString* text = toNSString(source);
  WKUserScript* script =
      inWorld != nil ? [[WKUserScript alloc] initWithSource:text
                                              injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                           forMainFrameOnly:YES
                                             inContentWorld:inWorld]
                     : [[WKUserScript alloc] initWithSource:text
                                              injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                           forMainFrameOnly:YES];
  [view_.configuration.userContentController addUserScript:script];
}

}  // namespace vtl
