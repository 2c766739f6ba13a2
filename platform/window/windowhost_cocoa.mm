// The window host on AppKit and WKWebView.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#import <WebKit/WebKit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/call_channel_cocoa.h"
#include "platform/window/dialogs_cocoa.h"
#include "platform/window/frame_fit.h"
#include "platform/window/main_queue_cocoa.h"
#include "platform/window/reload_budget.h"
#include "platform/window/strings_cocoa.h"
#include "platform/window/web_view_cocoa.h"
#include "platform/window/window_delegate_cocoa.h"
#include "platform/window/windowhost.h"

namespace vtl {

struct WindowHost::Impl final : WindowHostEvents {
  NSWindow* window = nil;
  WKWebView* view = nil;
  VTLHostWindowDelegate* windowDelegate = nil;  // the window does not own its delegate
  VTLHostUIDelegate* uiDelegate = nil;          // nor does the web view
  VTLHostNavigationDelegate* navigationDelegate = nil;
  bool closed = false;
  bool running = false;
  bool terminating = false;  // AppKit waits for the host to let go, then ends the process
  bool letGoDone = false;
  std::string address;  // the last one navigated to: the console's, loaded again after a crash
  ReloadBudget reloads;
  bool reloadPending = false;
  std::shared_ptr<WorkQueue> queue = std::make_shared<WorkQueue>();
  CallChannel channel;  // the page's calls and their replies
  std::shared_ptr<bool> open = std::make_shared<bool>(true);  // read by a reload still due

  void navigationCommitted() override { channel.navigationCommitted(); }

  // The page's web content process has ended (a crash, the system's memory pressure): the window
  // would stay blank for good. What the ended document had asked for is settled (its calls
  // abandoned, its sheets answered and gone), and the console address is loaded again, a few
  // times a minute at most. The console's own close reloads nothing.
  void contentProcessEnded() override {
    if (closed) return;
    channel.documentEnded();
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

  // Closing stops the event loop: the stop is queued, and an event wakes the loop so that it
  // ends at once instead of at the next event of its own.
  void windowWillClose() override {
    closed = true;
    *open = false;
    channel.close();  // no queued page call runs once the window is closing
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
    channel.detach();
    [navigationDelegate detach];
    [view.configuration.userContentController removeAllScriptMessageHandlers];
    if (!closed && window != nil) [window close];
    queue->drain();  // the close's own stop, which finds no loop running
    [windowDelegate detach];
    window.delegate = nil;
    clearTerminationHost(this);  // a later quit has nothing to wait for
  }
};

namespace {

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

  const NSRect initialFrame = NSMakeRect(0, 0, initialWidth, initialHeight);
  impl->view = consoleWebView(initialFrame, options.debug);
  impl->uiDelegate = [VTLHostUIDelegate new];
  impl->view.UIDelegate = impl->uiDelegate;
  impl->navigationDelegate = [[VTLHostNavigationDelegate alloc] initWithHost:impl.get()];
  impl->view.navigationDelegate = impl->navigationDelegate;
  impl->channel.install(impl->view);

  // Titled only until the size is set: the user cannot close, miniaturise or resize it before.
  impl->window = [[NSWindow alloc] initWithContentRect:initialFrame
                                             styleMask:NSWindowStyleMaskTitled
                                               backing:NSBackingStoreBuffered
                                                 defer:NO];
  impl->window.releasedWhenClosed = NO;  // the host owns it, also after it closed
  impl->windowDelegate = [[VTLHostWindowDelegate alloc] initWithHost:impl.get()];
  impl->window.delegate = impl->windowDelegate;
  impl->window.contentView = impl->view;
  setTerminationHost(impl.get());  // what quitting closes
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

void WindowHost::setBindingOrigin(const std::string& origin) { impl_->channel.setOrigin(origin); }

void WindowHost::bind(const std::string& name, binding::BoundFunction function) {
  impl_->channel.bind(name, std::move(function));
}

void WindowHost::evaluate(const std::string& script) {
  if (impl_->view != nil) [impl_->view evaluateJavaScript:toNSString(script) completionHandler:nil];
}

}  // namespace vtl
