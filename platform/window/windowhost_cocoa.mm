// The window host on AppKit and WKWebView, with the page-side call channel shared with Linux:
// our relay in a content world of our own, the handler "external", replies evaluated in that world.
#import <AppKit/AppKit.h>
#include <Availability.h>
#import <Foundation/Foundation.h>
#import <WebKit/WebKit.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/calls/dialog_rules.h"
#include "platform/window/frame_fit.h"
#include "platform/calls/call_queue.h"
#include "platform/calls/dispatcher.h"
#include "platform/calls/origin_parts.h"
#include "platform/calls/page_scripts.h"
#include "platform/window/reload_budget.h"
#include "platform/window/windowhost.h"

namespace {

NSString* toNSString(const std::string& text) {
  NSString* converted = [NSString stringWithUTF8String:text.c_str()];
  return converted != nil ? converted : @"";
}

std::string toStdString(NSString* _Nullable text) {
  const char* bytes = text.UTF8String;
  return bytes != nullptr ? bytes : "";
}

// Work for the main thread, run in order, one item per performed block. The blocks run in the
// run loop's common modes, so work queued during the Touch ID wait (which turns the default mode)
// still runs inside that wait. Items left when the host goes are run by drain(); their blocks then
// find nothing to do.
class WorkQueue : public std::enable_shared_from_this<WorkQueue> {
 public:
  void push(std::function<void()> work) {
    items_.push_back(std::move(work));
    std::weak_ptr<WorkQueue> queue = weak_from_this();
    CFRunLoopRef mainLoop = CFRunLoopGetMain();
    CFRunLoopPerformBlock(mainLoop, kCFRunLoopCommonModes, ^{
      if (auto alive = queue.lock()) alive->runOne();
    });
    CFRunLoopWakeUp(mainLoop);
  }
  void drain() {
    while (!items_.empty()) runOne();
  }

 private:
  void runOne() {
    if (items_.empty()) return;
    auto work = std::move(items_.front());
    items_.pop_front();
    work();
  }
  std::deque<std::function<void()>> items_;
};

}  // namespace

namespace vtl {
struct WindowHostEvents {
  virtual void scriptMessage(WKScriptMessage* message) = 0;
  virtual void navigationCommitted() = 0;
  virtual void contentProcessEnded() = 0;
  virtual void windowWillClose() = 0;
  virtual void terminationRequested() = 0;

 protected:
  ~WindowHostEvents() = default;
};
}  // namespace vtl

// The host's listeners hold a plain pointer to it, cleared before the host goes.
@interface VTLHostListener : NSObject
- (instancetype)initWithHost:(nullable vtl::WindowHostEvents*)host;
- (void)detach;
@property(nonatomic, nullable) vtl::WindowHostEvents* host;
@end

@implementation VTLHostListener
- (instancetype)initWithHost:(vtl::WindowHostEvents*)host {
  self = [super init];
  if (self != nil) _host = host;
  return self;
}
- (void)detach {
  _host = nullptr;
}
@end

@interface VTLHostMessageHandler : VTLHostListener <WKScriptMessageHandler>
@end

@implementation VTLHostMessageHandler
- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message {
  if (self.host != nullptr) self.host->scriptMessage(message);
}
@end

@interface VTLHostNavigationDelegate : VTLHostListener <WKNavigationDelegate>
@end

@implementation VTLHostNavigationDelegate
- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation {
  if (self.host != nullptr) self.host->navigationCommitted();
}
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  if (self.host != nullptr) self.host->contentProcessEnded();
}
@end

@interface VTLHostWindowDelegate : VTLHostListener <NSWindowDelegate>
@end

@implementation VTLHostWindowDelegate
- (void)windowWillClose:(NSNotification*)notification {
  if (self.host != nullptr) self.host->windowWillClose();
}
@end

// Closing the last window must not end the process: the launcher still has to destroy the host
// and return from main. Quitting (⌘Q, the application menu), logging out and restarting close the
// console as closing its window does, and the termination goes on once the host has let go of its
// window: AppKit waits for that (NSTerminateLater), then ends the process with status 0. With no
// console open, it goes on at once.
@interface VTLHostAppDelegate : VTLHostListener <NSApplicationDelegate>
@end

@implementation VTLHostAppDelegate
- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender {
  return NO;
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  if (self.host == nullptr) return NSTerminateNow;
  self.host->terminationRequested();
  return NSTerminateLater;
}

// The console restores no state; saying so keeps macOS 14 from warning about insecure coding.
- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)app {
  return YES;
}
@end

namespace {
VTLHostAppDelegate* appDelegate() {
  static VTLHostAppDelegate* delegate = [VTLHostAppDelegate new];
  return delegate;
}
}  // namespace

// The Edit menu's undo and redo travel the responder chain to the web view, which answers them.
// No public AppKit header declares these two actions: they are declared here, for the selector
// check of every build.
@protocol VTLUndoActions
- (void)undo:(nullable id)sender;
- (void)redo:(nullable id)sender;
@end

// SDKs older than macOS 13.3's do not name the web view's inspection switch; macOS 13.3 has it.
// (The SDK level is compared as a number: an older SDK has no __MAC_13_3.)
#if __MAC_OS_X_VERSION_MAX_ALLOWED < 130300
@protocol VTLInspectable
- (void)setInspectable:(BOOL)inspectable API_AVAILABLE(macos(13.3));
@end
#endif

// The host's own UI delegate answers only the file chooser, with an application-modal panel;
// the window adaptation replaces it.
@interface VTLHostUIDelegate : NSObject <WKUIDelegate>
@end

@implementation VTLHostUIDelegate
- (void)webView:(WKWebView*)webView
    runOpenPanelWithParameters:(WKOpenPanelParameters*)parameters
              initiatedByFrame:(WKFrameInfo*)frame
             completionHandler:(void (^)(NSArray<NSURL*>* _Nullable URLs))completionHandler {
  NSOpenPanel* panel = [NSOpenPanel openPanel];
  [panel setCanChooseFiles:YES];
  [panel setCanChooseDirectories:parameters.allowsDirectories];
  [panel setAllowsMultipleSelection:parameters.allowsMultipleSelection];
  const NSModalResponse response = [panel runModal];
  completionHandler(vtl::dialogs::sendsFiles(response) ? panel.URLs : nil);
}
@end

namespace vtl {

struct WindowHost::Impl final : WindowHostEvents {
  NSWindow* window = nil;
  WKWebView* view = nil;
  WKContentWorld* world = nil;  // our relay's world, invisible to the page's own script
  VTLHostMessageHandler* handler = nil;
  VTLHostWindowDelegate* windowDelegate = nil;  // the window does not own its delegate
  VTLHostUIDelegate* uiDelegate = nil;          // nor does the web view
  VTLHostNavigationDelegate* navigationDelegate = nil;
  bool closed = false;
  bool running = false;
  bool terminating = false;  // AppKit waits for the host to let go, then ends the process
  bool letGoDone = false;
  std::string bindingOrigin;
  std::string committedOrigin;  // of the document the main frame shows, once committed
  std::string address;          // the last one navigated to: the console's, loaded again after a crash
  ReloadBudget reloads;
  bool reloadPending = false;
  std::shared_ptr<binding::BindingTable> bindings = std::make_shared<binding::BindingTable>();
  std::shared_ptr<WorkQueue> queue = std::make_shared<WorkQueue>();
  // The page's calls, one at a time in arrival order; each turn of it is a block on the main run
  // loop. `open` is read by answers still on their way when the window has gone.
  CallQueue calls{[](std::function<void()> work) {
    CFRunLoopRef mainLoop = CFRunLoopGetMain();
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    CFRunLoopPerformBlock(mainLoop, kCFRunLoopCommonModes, ^{
      (*shared)();
    });
    CFRunLoopWakeUp(mainLoop);
  }, {binding::maxWaitingCalls, binding::maxWaitingBytes}};
  std::shared_ptr<bool> open = std::make_shared<bool>(true);

  // The native half of the origin lock: only the main frame, and only while it shows a document
  // of the console's origin. The relay checks the same on the page side.
  void scriptMessage(WKScriptMessage* message) override {
    WKFrameInfo* frame = message.frameInfo;
    if (!frame.isMainFrame || bindingOrigin.empty()) return;
    WKSecurityOrigin* origin = frame.securityOrigin;
    if (originFromParts(toStdString(origin.protocol), toStdString(origin.host), origin.port) !=
        bindingOrigin)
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
  void serveCall(std::string token, std::string message) {
    auto refuseWith = [this, token](std::optional<std::int64_t> id, const std::string& why) {
      if (id) deliverReply(token, {*id, -1, binding::failure(why).json});
    };
    if (closed) return refuseWith(binding::callIdOf(message), "the console is closing");
    auto refused = binding::enqueue(
        calls, bindings, SecretText(message.begin(), message.end()),
        [this, token, open = open](binding::Reply reply) {
          if (*open) deliverReply(token, reply);
        },
        [refuseWith, open = open](std::optional<std::int64_t> id, const std::string& why) {
          if (*open) refuseWith(id, why);
        });
    if (refused) refuseWith(binding::callIdOf(message), refused->message);
  }

  // The web view's address names the document being loaded as soon as a navigation starts, one
  // that may never commit (a download): the origin is taken when the main frame commits, from the
  // address's own parts as the engine parsed it (an address parser of ours may refuse characters
  // that the engine leaves unescaped in a query or fragment, "[ ] | { } ^").
  void navigationCommitted() override {
    NSURL* address = view.URL;
    if (address == nil) {
      committedOrigin.clear();
      return;
    }
    NSNumber* port = address.port;
    committedOrigin = originFromParts(toStdString(address.scheme), toStdString(address.host),
                                      port != nil ? static_cast<long>(port.integerValue) : 0);
  }

  // The page's web content process has ended (a crash, the system's memory pressure): the window
  // would stay blank for good. What the ended document had asked for is settled (its calls
  // abandoned, its sheets answered and gone), and the console address is loaded again, a few
  // times a minute at most. The console's own close reloads nothing.
  void contentProcessEnded() override {
    if (closed) return;
    committedOrigin.clear();
    calls.abandon();
    for (int sheets = 0; sheets < 8; ++sheets) {
      NSWindow* sheet = window.attachedSheet;
      if (sheet == nil) break;
      [window endSheet:sheet returnCode:NSModalResponseCancel];
    }
    if (reloadPending || address.empty()) return;
    reloadPending = true;
    const std::chrono::duration<double> delay = reloads.delayAt(ReloadBudget::Clock::now());
    auto stillOpen = open;
    [NSTimer scheduledTimerWithTimeInterval:delay.count()
                                    repeats:NO
                                      block:^(NSTimer*) {
                                        if (!*stillOpen) return;  // the window, and the host, have gone
                                        reloadPending = false;
                                        reloads.spend(ReloadBudget::Clock::now());
                                        load(address);
                                      }];
  }

  void load(const std::string& target) {
    NSURL* url = [NSURL URLWithString:toNSString(target)];
    if (url == nil) return;  // not a URL: nothing to load
    [view loadRequest:[NSURLRequest requestWithURL:url]];
  }

  void deliverReply(const std::string& token, const binding::Reply& reply) {
    // A document of another origin never sees a reply, even one addressed to a call it inherited.
    if (closed || view == nil || world == nil) return;
    if (bindingOrigin.empty() || committedOrigin != bindingOrigin) return;
    const SecretText text = binding::relayDetail(token, reply);
    const std::string script = pagescripts::deliver(std::string(text.begin(), text.end()));
    [view evaluateJavaScript:toNSString(script)
                     inFrame:nil
              inContentWorld:world
           completionHandler:nil];
  }

  // Closing stops the event loop: the stop is queued, and an event wakes the loop so that it
  // ends at once instead of at the next event of its own.
  void windowWillClose() override {
    closed = true;
    *open = false;
    calls.close();  // no queued page call runs once the window is closing
    queue->push([this] {
      if (!running) return;
      NSApplication* app = [NSApplication sharedApplication];
      [app stop:nil];
      NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                         location:NSZeroPoint
                                    modifierFlags:0
                                        timestamp:0
                                     windowNumber:0
                                          context:nil
                                          subtype:0
                                            data1:0
                                            data2:0];
      if (wake != nil) [app postEvent:wake atStart:NO];
    });
  }

  // Quitting, a log-out or a restart: the window closes as a close request closes it, and once its
  // stop has been queued and run, the host lets go and AppKit may end the process. AppKit waits
  // for that answer inside its own loop, so the event loop cannot return to the launcher first.
  void terminationRequested() override {
    if (terminating) return;
    terminating = true;
    if (!closed && window != nil) [window close];
    queue->push([this] {
      letGo();
      [[NSApplication sharedApplication] replyToApplicationShouldTerminate:YES];
    });
  }

  // The end of the host, once: queued work runs, the listeners are detached and the window closed.
  void letGo() {
    if (letGoDone) return;
    letGoDone = true;
    queue->drain();
    [handler detach];
    [navigationDelegate detach];
    [view.configuration.userContentController removeAllScriptMessageHandlers];
    if (!closed && window != nil) [window close];
    queue->drain();  // the close's own stop, which finds no loop running
    [windowDelegate detach];
    window.delegate = nil;
    if (appDelegate().host == this) [appDelegate() detach];  // a later quit has nothing to wait for
  }

  void addScript(const std::string& source, WKContentWorld* inWorld) {
    NSString* text = toNSString(source);
    WKUserScript* script =
        inWorld != nil ? [[WKUserScript alloc] initWithSource:text
                                                injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                             forMainFrameOnly:YES
                                               inContentWorld:inWorld]
                       : [[WKUserScript alloc] initWithSource:text
                                                injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                             forMainFrameOnly:YES];
    [view.configuration.userContentController addUserScript:script];
  }
};

namespace {

NSMenuItem* menuItem(NSString* title, SEL action, NSString* key, NSEventModifierFlags modifiers) {
  NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:title action:action keyEquivalent:key];
  item.keyEquivalentModifierMask = modifiers;
  return item;
}

NSMenu* submenu(NSMenu* bar, NSString* title) {
  NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
  NSMenuItem* holder = [[NSMenuItem alloc] initWithTitle:title action:nil keyEquivalent:@""];
  holder.submenu = menu;
  [bar addItem:holder];
  return menu;
}

// The menu bar, in French. On macOS the editing keys reach the web view only through the Edit
// menu's items, whose standard actions travel along the responder chain to the first responder.
NSMenu* consoleMenuBar() {
  constexpr NSEventModifierFlags command = NSEventModifierFlagCommand;
  NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];
  NSMenu* app = submenu(bar, @"Vantrel Console");
  [app addItem:menuItem(@"À propos de Vantrel Console", @selector(orderFrontStandardAboutPanel:), @"", 0)];
  [app addItem:[NSMenuItem separatorItem]];
  [app addItem:menuItem(@"Masquer Vantrel Console", @selector(hide:), @"h", command)];
  [app addItem:menuItem(@"Masquer les autres", @selector(hideOtherApplications:), @"h",
                        command | NSEventModifierFlagOption)];
  [app addItem:menuItem(@"Tout afficher", @selector(unhideAllApplications:), @"", 0)];
  [app addItem:[NSMenuItem separatorItem]];
  [app addItem:menuItem(@"Quitter Vantrel Console", @selector(terminate:), @"q", command)];
  NSMenu* edit = submenu(bar, @"Édition");
  [edit addItem:menuItem(@"Annuler", @selector(undo:), @"z", command)];
  [edit addItem:menuItem(@"Rétablir", @selector(redo:), @"z", command | NSEventModifierFlagShift)];
  [edit addItem:[NSMenuItem separatorItem]];
  [edit addItem:menuItem(@"Couper", @selector(cut:), @"x", command)];
  [edit addItem:menuItem(@"Copier", @selector(copy:), @"c", command)];
  [edit addItem:menuItem(@"Coller", @selector(paste:), @"v", command)];
  [edit addItem:menuItem(@"Tout sélectionner", @selector(selectAll:), @"a", command)];
  NSMenu* windows = submenu(bar, @"Fenêtre");
  [windows addItem:menuItem(@"Placer dans le Dock", @selector(performMiniaturize:), @"m", command)];
  [windows addItem:menuItem(@"Fermer", @selector(performClose:), @"w", command)];
  [NSApplication sharedApplication].windowsMenu = windows;
  return bar;
}

// The first window of the process completes the application's launch. Outside an application
// bundle nothing makes the program a foreground application with a Dock icon and a menu bar:
// it makes itself one, and comes to the front.
void completeLaunchOnce() {
  static bool launched = false;
  if (launched) return;
  launched = true;
  NSApplication* app = [NSApplication sharedApplication];
  app.delegate = appDelegate();
  app.mainMenu = consoleMenuBar();
  const bool inBundle = isAppBundlePath(toStdString([NSBundle mainBundle].bundlePath));
  if (!inBundle) [app setActivationPolicy:NSApplicationActivationPolicyRegular];
  [app finishLaunching];
  if (!inBundle) [app activateIgnoringOtherApps:YES];
}

// WebKit has no public switch for the clipboard from script or for pasting into the page; these
// two preferences are WebKit's own and are set only where this WebKit still answers to them.
void allowClipboard(WKPreferences* preferences) {
  if ([preferences respondsToSelector:NSSelectorFromString(@"_setJavaScriptCanAccessClipboard:")])
    [preferences setValue:@YES forKey:@"javaScriptCanAccessClipboard"];
  if ([preferences respondsToSelector:NSSelectorFromString(@"_setDOMPasteAllowed:")])
    [preferences setValue:@YES forKey:@"DOMPasteAllowed"];
}

// Safari's Web Inspector may inspect the page: a switch of macOS 13.3, named by SDKs from 13.3 on
// and answered by macOS 13.3 whatever SDK built the program.
void allowInspection(WKWebView* view) {
  if (@available(macOS 13.3, *)) {
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 130300
    view.inspectable = YES;
#else
    if ([view respondsToSelector:@selector(setInspectable:)])
      [(id<VTLInspectable>)view setInspectable:YES];
#endif
  }
}

constexpr CGFloat initialWidth = 800;
constexpr CGFloat initialHeight = 600;

}  // namespace

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// AppKit starts WebKit's processes with the first web view, in create(): the work runs here, on
// the main thread, before it.
void WindowHost::prepare(const WindowOptions&, const std::string&, std::function<void()> work) { work(); }

std::unique_ptr<WindowHost> WindowHost::create(const WindowOptions& options) {
  // options.extraCaFile is for the Linux tests and demo; here the system's trust settings decide.
  completeLaunchOnce();
  auto impl = std::make_unique<Impl>();

  WKWebViewConfiguration* configuration = [WKWebViewConfiguration new];
  configuration.userContentController = [WKUserContentController new];
  configuration.preferences.elementFullscreenEnabled = YES;
  allowClipboard(configuration.preferences);
  const NSRect initialFrame = NSMakeRect(0, 0, initialWidth, initialHeight);
  impl->view = [[WKWebView alloc] initWithFrame:initialFrame configuration:configuration];
  if (options.debug) allowInspection(impl->view);
  impl->uiDelegate = [VTLHostUIDelegate new];
  impl->view.UIDelegate = impl->uiDelegate;
  impl->navigationDelegate = [[VTLHostNavigationDelegate alloc] initWithHost:impl.get()];
  impl->view.navigationDelegate = impl->navigationDelegate;

  // The channel's page side exists before any binding, in every top-level document; the relay
  // and the handler live in our own world, which page frames cannot reach.
  impl->world = [WKContentWorld worldWithName:toNSString(pagescripts::worldName)];
  impl->addScript(pagescripts::channel(), nil);
  impl->handler = [[VTLHostMessageHandler alloc] initWithHost:impl.get()];
  [impl->view.configuration.userContentController
      addScriptMessageHandler:impl->handler
                 contentWorld:impl->world
                         name:toNSString(pagescripts::handlerName)];

  // Titled only until the size is set: the user cannot close, miniaturise or resize it before.
  impl->window = [[NSWindow alloc] initWithContentRect:initialFrame
                                             styleMask:NSWindowStyleMaskTitled
                                               backing:NSBackingStoreBuffered
                                                 defer:NO];
  impl->window.releasedWhenClosed = NO;  // the host owns it, also after it closed
  impl->windowDelegate = [[VTLHostWindowDelegate alloc] initWithHost:impl.get()];
  impl->window.delegate = impl->windowDelegate;
  impl->window.contentView = impl->view;
  appDelegate().host = impl.get();  // what quitting closes
  if (options.parent != nullptr)
    [(__bridge NSWindow*)options.parent addChildWindow:impl->window ordered:NSWindowAbove];
  [impl->window center];
  [impl->window makeKeyAndOrderFront:nil];
  return std::unique_ptr<WindowHost>(new WindowHost(std::move(impl)));
}

WindowHost::~WindowHost() {
  impl_->letGo();
}

void WindowHost::setTitle(const std::string& title) {
  if (impl_->window != nil) impl_->window.title = toNSString(title);
}

void WindowHost::setSize(int width, int height, SizeHint hint) {
  NSWindow* window = impl_->window;
  if (window == nil || impl_->closed) return;
  NSWindowStyleMask style =
      NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable;
  if (hint != SizeHint::Fixed) style |= NSWindowStyleMaskResizable;
  window.styleMask = style;
  const NSSize size{CGFloat(width), CGFloat(height)};
  if (hint == SizeHint::Min) window.minSize = size;
  if (hint == SizeHint::Max) window.maxSize = size;
  // The frame is the outer frame, title bar included; set at once, then centred. On a screen whose
  // visible frame is smaller, it is clamped to that frame and centred in it (as on Linux).
  NSScreen* screen = window.screen != nil ? window.screen : NSScreen.mainScreen;
  if (screen != nil) {
    const NSRect visible = screen.visibleFrame;
    const framefit::Frame<CGFloat> area{visible.origin.x, visible.origin.y, visible.size.width,
                                        visible.size.height};
    if (framefit::exceeds(size.width, size.height, area)) {
      const auto fit = framefit::fitted(size.width, size.height, area);
      [window setFrame:NSMakeRect(fit.x, fit.y, fit.width, fit.height) display:YES animate:NO];
      return;
    }
  }
  const NSRect frame = window.frame;
  [window setFrame:NSMakeRect(frame.origin.x, frame.origin.y, size.width, size.height)
           display:YES
           animate:NO];
  [window center];
}

void* WindowHost::nativeWindow() const { return (__bridge void*)impl_->window; }

void WindowHost::navigate(const std::string& address) {
  if (impl_->view == nil) return;
  impl_->address = address.empty() ? "about:blank" : address;
  impl_->load(impl_->address);
}

void WindowHost::run() {
  if (impl_->closed) return;
  impl_->running = true;
  [[NSApplication sharedApplication] run];
  impl_->running = false;
}

void WindowHost::dispatch(std::function<void()> work) { impl_->queue->push(std::move(work)); }

void WindowHost::setBindingOrigin(const std::string& origin) {
  if (!impl_->bindingOrigin.empty() || origin.empty()) return;  // set once, for good
  impl_->bindingOrigin = origin;
  const std::string relay = pagescripts::relay(origin);
  impl_->addScript(relay, impl_->world);
  if (impl_->view != nil)
    [impl_->view evaluateJavaScript:toNSString(relay)
                            inFrame:nil
                     inContentWorld:impl_->world
                  completionHandler:nil];
}

void WindowHost::bind(const std::string& name, binding::BoundFunction function) {
  impl_->bindings->add(name, std::move(function));
  const std::string script = pagescripts::boundFunction(name, impl_->bindingOrigin);
  impl_->addScript(script, nil);
  evaluate(script);  // the document current at binding time gets it too
}

void WindowHost::evaluate(const std::string& script) {
  if (impl_->view != nil) [impl_->view evaluateJavaScript:toNSString(script) completionHandler:nil];
}

}  // namespace vtl
