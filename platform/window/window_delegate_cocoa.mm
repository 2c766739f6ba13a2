#include "platform/window/window_delegate_cocoa.h"

#include "platform/calls/origin_parts.h"
#include "platform/window/menu_bar_cocoa.h"
#include "platform/window/strings_cocoa.h"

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

@implementation VTLHostNavigationDelegate
- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation {
  if (self.host != nullptr) self.host->navigationCommitted();
}
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  if (self.host != nullptr) self.host->contentProcessEnded();
}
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

namespace vtl {
namespace {
VTLHostAppDelegate* appDelegate() {
  static VTLHostAppDelegate* delegate = [VTLHostAppDelegate new];
  return delegate;
}
}  // namespace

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

void setTerminationHost(WindowHostEvents* host) {
  appDelegate().host = host;
}

void clearTerminationHost(WindowHostEvents* host) {
  if (appDelegate().host == host) [appDelegate() detach];
}

}  // namespace vtl
