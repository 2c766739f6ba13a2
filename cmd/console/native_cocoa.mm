// macOS platform side of the console: the window adaptation (vtl_delegate), the page-dialog
// delegate (VTLDelegate) and the Touch ID check (la_auth, la_available).
#import <AppKit/AppKit.h>
#include <Availability.h>
#import <Foundation/Foundation.h>
#import <LocalAuthentication/LocalAuthentication.h>
#import <WebKit/WebKit.h>

#include <atomic>
#include <memory>

#include "cmd/console/adaptation.h"
#include "platform/calls/dialog_rules.h"
#include "cmd/console/native.h"
#include "platform/calls/call_queue.h"

// The numbers the console relies on, as Apple documents them: a declaration or a constant that
// drifts from them stops the build here.
constexpr NSActivityOptions activityOptions =
    NSActivityUserInitiatedAllowingIdleSystemSleep | NSActivityLatencyCritical;
static_assert(activityOptions == 0xFF00EFFFFFULL, "user-initiated, latency-critical, sleep allowed");
static_assert((activityOptions & NSActivityIdleSystemSleepDisabled) == 0, "the system may sleep");
static_assert((activityOptions & NSActivityIdleDisplaySleepDisabled) == 0, "the display may sleep");
constexpr NSAutoresizingMaskOptions followsContainer = NSViewWidthSizable | NSViewHeightSizable;
static_assert(followsContainer == 18, "the web view follows its container's width and height");
// The one policy of the Touch ID check, at both of its call sites: biometrics only, no password.
constexpr LAPolicy biometricPolicy = LAPolicyDeviceOwnerAuthenticationWithBiometrics;
static_assert(biometricPolicy == 1, "biometrics only");
static_assert(NSAlertFirstButtonReturn == 1000, "the confirmation's first button");
static_assert(NSAlertFirstButtonReturn == vtl::dialogs::firstButtonReturn, "shared rule");
static_assert(NSModalResponseOK == vtl::dialogs::modalResponseOK, "shared rule");
// The page keeps its full rate while the web view is inactive: WKInactiveSchedulingPolicyNone,
// neither suspended (0) nor throttled (1).
constexpr NSInteger inactiveSchedulingNone = 2;

// SDKs older than macOS 14's do not name the policy, though macOS 14's WebKit has it whatever SDK
// built the program: its setter is declared here, with the system that first has it, and sent
// where the running system does. (The SDK level is compared as a number: an older SDK has no
// __MAC_14_0.)
#if __MAC_OS_X_VERSION_MAX_ALLOWED < 140000
@protocol VTLInactiveScheduling
- (void)setInactiveSchedulingPolicy:(NSInteger)policy API_AVAILABLE(macos(14.0));
@end
#endif

// Process-wide and never cleared: the activity lasts as long as the process, and the web view
// does not own its UI delegate.
id<NSObject> activity_token;
@class VTLDelegate;
VTLDelegate* dialog_delegate;

// The dialogs' texts are shared with the Linux side (platform/dialog_rules.h), whose tests pin them.
static NSString* dialogText(const char* text) {
  NSString* converted = @(text);
  return converted != nil ? converted : @"";
}

// --- VTLDelegate: the file chooser, the alert and the confirmation, each as a sheet on the console
// window. No method waits; each page request is answered once, from its sheet's completion.

@interface VTLDelegate : NSObject <WKUIDelegate>
- (void)webView:(WKWebView*)webView
    runOpenPanelWithParameters:(WKOpenPanelParameters*)parameters
              initiatedByFrame:(WKFrameInfo*)frame
             completionHandler:(void (^)(NSArray<NSURL*>* _Nullable URLs))completionHandler;
- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler;
- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL result))completionHandler;
@end

@implementation VTLDelegate

- (void)webView:(WKWebView*)webView
    runOpenPanelWithParameters:(WKOpenPanelParameters*)parameters
              initiatedByFrame:(WKFrameInfo*)frame
             completionHandler:(void (^)(NSArray<NSURL*>* _Nullable URLs))completionHandler {
  NSOpenPanel* panel = [NSOpenPanel openPanel];
  [panel setCanChooseFiles:YES];
  [panel setCanChooseDirectories:parameters.allowsDirectories];
  [panel setAllowsMultipleSelection:parameters.allowsMultipleSelection];
  [panel setPrompt:dialogText(vtl::dialogs::sendButton)];
  NSWindow* window = webView.window;
  if (window == nil) {  // no window to hold a sheet: the request ends as a dismissal
    completionHandler(nil);
    return;
  }
  // The completion keeps the panel and the page's handler until the sheet has ended.
  [panel beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse response) {
                  completionHandler(vtl::dialogs::sendsFiles(response) ? panel.URLs : nil);
                }];
}

- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler {
  NSAlert* alert = [[NSAlert alloc] init];
  [alert setMessageText:message];
  NSWindow* window = webView.window;
  if (window == nil) {
    completionHandler();
    return;
  }
  [alert beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse) {
                  completionHandler();
                }];
}

- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL result))completionHandler {
  NSAlert* alert = [[NSAlert alloc] init];
  [alert setMessageText:message];
  [alert addButtonWithTitle:dialogText(vtl::dialogs::okButton)];  // first button: NSAlertFirstButtonReturn
  // Second button: 1001, a no. Escape answers it whatever the system's language.
  NSButton* cancel = [alert addButtonWithTitle:dialogText(vtl::dialogs::cancelButton)];
  cancel.keyEquivalent = @"\033";
  NSWindow* window = webView.window;
  if (window == nil) {
    completionHandler(NO);
    return;
  }
  [alert beginSheetModalForWindow:window
                completionHandler:^(NSModalResponse response) {
                  completionHandler(vtl::dialogs::confirmed(response) ? YES : NO);
                }];
}

@end

// --- the window adaptation

WKWebView* find_web_view(NSView* view);

WKWebView* find_web_view(NSView* view) {
  NSView* found = vtl::adaptation::findFirst(
      view, [](NSView* candidate) { return [candidate isKindOfClass:[WKWebView class]] == YES; },
      [](NSView* parent, const auto& visit) {
        for (NSView* child in parent.subviews)
          if (!visit(child)) break;
      });
  return (WKWebView*)found;
}

namespace {

// vtl_delegate's steps on AppKit and WebKit; their order is adaptation::adaptWindow's.
struct CocoaAdaptation {
  NSWindow* window;
  WKWebView* webView = nil;  // held until the routine ends: it leaves the window in between

  bool findWebView() {
    webView = find_web_view(window.contentView);
    return webView != nil;
  }
  void keepFullRateWhenInactive() {
    if (@available(macOS 14.0, *)) {
      WKPreferences* preferences = webView.configuration.preferences;
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
      static_assert(WKInactiveSchedulingPolicyNone == inactiveSchedulingNone, "the same policy");
      preferences.inactiveSchedulingPolicy = WKInactiveSchedulingPolicyNone;
#else
      if ([preferences respondsToSelector:@selector(setInactiveSchedulingPolicy:)])
        [(id<VTLInactiveScheduling>)preferences setInactiveSchedulingPolicy:inactiveSchedulingNone];
#endif
    }
  }
  void beginActivity() {
    activity_token = [[NSProcessInfo processInfo] beginActivityWithOptions:activityOptions
                                                                    reason:@"Session d'assistance à distance"];
  }
  void installDialogDelegate() {
    dialog_delegate = [VTLDelegate new];
    webView.UIDelegate = dialog_delegate;
  }
  void embedInContainer() {
    NSView* container = [[NSView alloc] initWithFrame:webView.frame];
    [webView setAutoresizingMask:followsContainer];
    [window setContentView:container];
    [webView setFrame:container.bounds];
    [container addSubview:webView];
  }
  void focusWebView() { [window makeFirstResponder:webView]; }
};

}  // namespace

extern "C" void vtl_delegate(void* window) {
  if (window == nullptr) return;
  NSWindow* consoleWindow = (__bridge NSWindow*)window;
  if (![consoleWindow isKindOfClass:[NSWindow class]]) return;
  CocoaAdaptation steps{consoleWindow};
  vtl::adaptation::adaptWindow(steps);
}

// --- the Touch ID check

namespace {

// Written by LocalAuthentication's reply thread, read by the waiting main thread; shared by both
// until the last lets go, since the reply may still be finishing when the wait has returned.
struct CheckRecord {
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
};

constexpr NSTimeInterval waitTurnSeconds = 0.05;

}  // namespace

extern "C" int la_auth(const char* reason) {
  vtl::CallQueue* calls = vtl::CallQueue::active();
  if (calls != nullptr && calls->closed()) return 0;  // no check starts once the window is closing
  // Once the page's document has ended (its web content process gone), the check is nobody's.
  const vtl::CallQueue::Ticket forDocument = vtl::CallQueue::ticket();
  LAContext* context = [LAContext new];
  context.localizedFallbackTitle = @"";  // no fallback button: fingerprint or cancel
  auto record = std::make_shared<CheckRecord>();
  NSString* reasonText = [NSString stringWithUTF8String:reason != nullptr ? reason : ""];
  // LocalAuthentication refuses an empty reason; a reason that is not UTF-8 cannot be shown.
  if (reasonText == nil || reasonText.length == 0) return 0;
  [context evaluatePolicy:biometricPolicy
          localizedReason:reasonText
                    reply:^(BOOL success, NSError* _Nullable error) {
                      (void)error;  // every failure is the same "no"
                      record->result.store(success ? 1 : 0, std::memory_order_relaxed);
                      record->done.store(true, std::memory_order_release);
                    }];
  reasonText = nil;
  // One turn of the run loop at a time, each with a fresh deadline; no turn when the reply came
  // first. Page calls that arrive meanwhile are served inside these turns, and the wait ends once
  // they have finished too.
  vtl::CallQueue::NestedServing serving(calls);
  while (!record->done.load(std::memory_order_acquire) || !serving.idle()) {
    if (calls != nullptr && (calls->closed() || !forDocument.wanted())) {
      [context invalidate];  // the window or the document has gone: the prompt goes with it
      return 0;
    }
    [[NSRunLoop currentRunLoop] runMode:NSDefaultRunLoopMode
                             beforeDate:[NSDate dateWithTimeIntervalSinceNow:waitTurnSeconds]];
  }
  const int result = record->result.load(std::memory_order_relaxed);
  context = nil;
  return result;
}

// LocalAuthentication answers at once, from the system: the answer is given before returning.
extern "C" void la_available(la_answer answer, void* context) {
  LAContext* laContext = [LAContext new];
  const BOOL can = [laContext canEvaluatePolicy:biometricPolicy error:nil];
  laContext = nil;
  answer(can ? 1 : 0, context);
}
