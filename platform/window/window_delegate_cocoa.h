// The host's listeners: the window's delegate, the web view's navigation delegate and the
// application's delegate, each passing on what it hears to the host; and the application's launch.
#pragma once

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

namespace vtl {
// What the listeners pass on to the host.
struct WindowHostEvents {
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
- (nonnull instancetype)initWithHost:(nullable vtl::WindowHostEvents*)host;
- (void)detach;
@property(nonatomic, nullable) vtl::WindowHostEvents* host;
@end

@interface VTLHostNavigationDelegate : VTLHostListener <WKNavigationDelegate>
@end

@interface VTLHostWindowDelegate : VTLHostListener <NSWindowDelegate>
@end

namespace vtl {
// Makes the process an application with our delegate and menu bar, once, before its first window.
void completeLaunchOnce();
// What quitting closes: the host of the window open now.
void setTerminationHost(WindowHostEvents* _Nonnull host);
// The host has let go of its window: a later quit has nothing to wait for.
void clearTerminationHost(WindowHostEvents* _Nonnull host);
}  // namespace vtl
