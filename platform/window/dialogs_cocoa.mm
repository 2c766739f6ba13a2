#include "platform/window/dialogs_cocoa.h"

#import <AppKit/AppKit.h>

#include "platform/calls/dialog_rules.h"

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
