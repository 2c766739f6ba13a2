// Our declarations for the macOS compile check (not Apple's header), from Apple's WebKit
// documentation: the web view, its configuration, user scripts, content worlds, script messages,
// the UI delegate methods that the console implements and the navigation commit it watches.
#pragma once

#import <AppKit/AppKit.h>

NS_ASSUME_NONNULL_BEGIN

@class WKWebView;

// Scripts in different worlds see the same DOM but not each other's JavaScript globals, so page
// script cannot reach names defined in a named world.
API_AVAILABLE(macos(11.0))
@interface WKContentWorld : NSObject
+ (WKContentWorld*)worldWithName:(NSString*)name;
@end

API_AVAILABLE(macos(10.11))
@interface WKSecurityOrigin : NSObject
@property(nonatomic, readonly, copy) NSString* protocol;
@property(nonatomic, readonly, copy) NSString* host;
@property(nonatomic, readonly) NSInteger port;
@end

API_AVAILABLE(macos(10.10))
@interface WKFrameInfo : NSObject
@property(nonatomic, readonly, getter=isMainFrame) BOOL mainFrame;
@property(nonatomic, readonly) WKSecurityOrigin* securityOrigin API_AVAILABLE(macos(10.11));
@end

API_AVAILABLE(macos(10.10))
@interface WKNavigation : NSObject
@end

API_AVAILABLE(macos(10.10))
@interface WKScriptMessage : NSObject
@property(nonatomic, readonly, copy) id body;
// Tells a handler which frame posted the message: isMainFrame and securityOrigin can be checked
// before body, which is an untyped id, is used.
@property(nonatomic, readonly, copy) WKFrameInfo* frameInfo;
@end

typedef NS_ENUM(NSInteger, WKUserScriptInjectionTime){
    // The values follow from the order, 0 for document start and 1 for document end, so a new
    // entry belongs after these.
    WKUserScriptInjectionTimeAtDocumentStart,
    WKUserScriptInjectionTimeAtDocumentEnd,
} API_AVAILABLE(macos(10.10));

// The initialiser without a content world puts the script in the page's own world, where page code
// shares its globals.
API_AVAILABLE(macos(10.10))
@interface WKUserScript : NSObject
- (instancetype)initWithSource:(NSString*)source
                 injectionTime:(WKUserScriptInjectionTime)injectionTime
              forMainFrameOnly:(BOOL)forMainFrameOnly;
- (instancetype)initWithSource:(NSString*)source
                 injectionTime:(WKUserScriptInjectionTime)injectionTime
              forMainFrameOnly:(BOOL)forMainFrameOnly
                inContentWorld:(WKContentWorld*)contentWorld API_AVAILABLE(macos(11.0));
@end

@class WKUserContentController;

API_AVAILABLE(macos(10.10))
@protocol WKScriptMessageHandler <NSObject>
@required
- (void)userContentController:(WKUserContentController*)userContentController
      didReceiveScriptMessage:(WKScriptMessage*)message;
@end

API_AVAILABLE(macos(10.10))
@interface WKUserContentController : NSObject
- (void)addUserScript:(WKUserScript*)userScript;
- (void)addScriptMessageHandler:(id<WKScriptMessageHandler>)scriptMessageHandler
                   contentWorld:(WKContentWorld*)world
                           name:(NSString*)name API_AVAILABLE(macos(11.0));
- (void)removeAllScriptMessageHandlers API_AVAILABLE(macos(11.0));
// The controller holds its handlers strongly, so a handler that in turn owns the web view stays
// alive in a cycle until it is removed.
@end

#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
typedef NS_ENUM(NSInteger, WKInactiveSchedulingPolicy){
    WKInactiveSchedulingPolicySuspend,
    WKInactiveSchedulingPolicyThrottle,
    WKInactiveSchedulingPolicyNone,
} API_AVAILABLE(macos(14.0));
#endif

API_AVAILABLE(macos(10.10))
@interface WKPreferences : NSObject
@property(nonatomic, getter=isElementFullscreenEnabled) BOOL elementFullscreenEnabled
    API_AVAILABLE(macos(12.3));
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
// The type of this property exists only from the 14.0 SDK on, so both need the same #if, and so
// does code that names either.
@property(nonatomic) WKInactiveSchedulingPolicy inactiveSchedulingPolicy API_AVAILABLE(macos(14.0));
#endif
@end

API_AVAILABLE(macos(10.10))
@interface WKWebViewConfiguration : NSObject
@property(nonatomic, strong) WKUserContentController* userContentController;
@property(nonatomic, strong) WKPreferences* preferences;
@end

API_AVAILABLE(macos(10.12))
@interface WKOpenPanelParameters : NSObject
@property(nonatomic, readonly) BOOL allowsDirectories API_AVAILABLE(macos(10.13.4));
@property(nonatomic, readonly) BOOL allowsMultipleSelection;
@end

API_AVAILABLE(macos(10.10))
@protocol WKUIDelegate <NSObject>
@optional
- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler;
- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL result))completionHandler;
- (void)webView:(WKWebView*)webView
    runOpenPanelWithParameters:(WKOpenPanelParameters*)parameters
              initiatedByFrame:(WKFrameInfo*)frame
             completionHandler:(void (^)(NSArray<NSURL*>* _Nullable URLs))completionHandler
    API_AVAILABLE(macos(10.12));
// WebKit expects each completion handler to be called exactly once, on every path; for the open
// panel, nil URLs means that the user cancelled.
@end

API_AVAILABLE(macos(10.10))
@protocol WKNavigationDelegate <NSObject>
@optional
- (void)webView:(WKWebView*)webView didCommitNavigation:(null_unspecified WKNavigation*)navigation;
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView API_AVAILABLE(macos(10.11));
// After the content process ends the view object lives on, but its page is gone until something
// loads it again.
@end

API_AVAILABLE(macos(10.10))
@interface WKWebView : NSView
- (instancetype)initWithFrame:(CGRect)frame
                configuration:(WKWebViewConfiguration*)configuration NS_DESIGNATED_INITIALIZER;
// The getter returns a copy, so setting a property on it does not reconfigure the view;
// preferences and the like are set before initWithFrame. The copy still refers to the same
// userContentController, so scripts can be added through it later.
@property(nonatomic, readonly, copy) WKWebViewConfiguration* configuration;
// Both delegates are weak: their owner must keep them alive, or the property turns nil and the
// callbacks silently stop.
@property(nullable, nonatomic, weak) id<WKUIDelegate> UIDelegate;
@property(nullable, nonatomic, weak) id<WKNavigationDelegate> navigationDelegate;
@property(nullable, nonatomic, readonly, copy) NSURL* URL;
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 130300
@property(nonatomic, readwrite, getter=isInspectable) BOOL inspectable API_AVAILABLE(macos(13.3));
#endif
- (nullable WKNavigation*)loadRequest:(NSURLRequest*)request;
- (void)evaluateJavaScript:(NSString*)javaScriptString
         completionHandler:(void (^_Nullable)(_Nullable id result, NSError* _Nullable error))
                               completionHandler;
- (void)evaluateJavaScript:(NSString*)javaScriptString
                   inFrame:(nullable WKFrameInfo*)frame
            inContentWorld:(WKContentWorld*)contentWorld
         completionHandler:(void (^_Nullable)(_Nullable id result, NSError* _Nullable error))
                               completionHandler API_AVAILABLE(macos(11.0));
// Both evaluateJavaScript forms return before the script has run and report through the completion
// handler, where a failure arrives as a non-nil error. A nil frame in the longer form means the
// main frame.
@end

NS_ASSUME_NONNULL_END
