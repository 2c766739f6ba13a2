#include "platform/window/web_view_cocoa.h"

#include <Availability.h>
#import <Foundation/Foundation.h>

// SDKs older than macOS 13.3's do not name the web view's inspection switch; macOS 13.3 has it.
// (The SDK level is compared as a number: an older SDK has no __MAC_13_3.)
#if __MAC_OS_X_VERSION_MAX_ALLOWED < 130300
@protocol VTLInspectable
- (void)setInspectable:(BOOL)inspectable API_AVAILABLE(macos(13.3));
@end
#endif

namespace vtl {
namespace {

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

}  // namespace

WKWebView* consoleWebView(NSRect frame, bool inspectable) {
  WKWebViewConfiguration* configuration = [WKWebViewConfiguration new];
  configuration.userContentController = [WKUserContentController new];
  configuration.preferences.elementFullscreenEnabled = YES;
  allowClipboard(configuration.preferences);
  WKWebView* view = [[WKWebView alloc] initWithFrame:frame configuration:configuration];
  if (inspectable) allowInspection(view);
  return view;
}

}  // namespace vtl
