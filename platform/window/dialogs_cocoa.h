// The host's own UI delegate: it answers only the file chooser, with an application-modal panel;
// the window adaptation replaces it.
#pragma once

#import <WebKit/WebKit.h>

@interface VTLHostUIDelegate : NSObject <WKUIDelegate>
@end
