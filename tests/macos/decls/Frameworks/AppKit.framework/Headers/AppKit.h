// Our declarations for the macOS compile check (not Apple's header), from Apple's AppKit
// documentation: the application, window, view, event, open panel and alert calls we use.
#pragma once

#import <Foundation/Foundation.h>

// Borrows Foundation's linkage, so NSApp below links under its plain C name from Objective-C++ as
// well as from Objective-C.
#define APPKIT_EXTERN FOUNDATION_EXPORT

// From here to the closing macro an unannotated object pointer counts as nonnull, so whatever may
// be nil has to be marked nullable, or the compiler reports valid nil arguments.
NS_ASSUME_NONNULL_BEGIN

@class NSApplication, NSButton, NSGraphicsContext, NSMenu, NSScreen, NSView, NSWindow;

// The attribute matters to Swift alone. In Objective-C a response is a bare NSInteger, so the
// compiler won't notice a panel's code being compared with an alert's.
typedef NSInteger NSModalResponse NS_TYPED_EXTENSIBLE_ENUM;
static const NSModalResponse NSModalResponseOK API_AVAILABLE(macos(10.9)) = 1;
static const NSModalResponse NSModalResponseCancel API_AVAILABLE(macos(10.9)) = 0;
// Alert buttons are numbered in the order they are added: the first returns 1000, the second 1001,
// and so on. Comparing an alert's answer with NSModalResponseOK (1) never matches one of its
// buttons.
static const NSModalResponse NSAlertFirstButtonReturn API_AVAILABLE(macos(10.0)) = 1000;

// The common base of application, view and window, which is why makeFirstResponder: can take
// either a view or a window.
@interface NSResponder : NSObject
@end

// --- events

typedef NS_ENUM(NSUInteger, NSEventType){
    // Carries no user input and can be built by hand. -stop: only takes effect once the running
    // loop has finished handling an event, so posting one of these lets -run return without
    // waiting for the user.
    NSEventTypeApplicationDefined API_AVAILABLE(macos(10.12)) = 15,
};
typedef NS_OPTIONS(NSUInteger, NSEventModifierFlags){
    // Single bits, to be combined with |: Shift and Command give 0x20000 | 0x100000 = 0x120000.
    NSEventModifierFlagShift API_AVAILABLE(macos(10.12)) = 1 << 17,
    NSEventModifierFlagOption API_AVAILABLE(macos(10.12)) = 1 << 19,
    NSEventModifierFlagCommand API_AVAILABLE(macos(10.12)) = 1 << 20,
};

// --- menus

@interface NSMenuItem : NSObject
+ (NSMenuItem*)separatorItem;
- (instancetype)initWithTitle:(NSString*)string
                       action:(nullable SEL)selector
                keyEquivalent:(NSString*)charCode NS_DESIGNATED_INITIALIZER;
@property(nullable, strong) NSMenu* submenu;
// A new item already has Command here, so this needs setting only for other combinations, such as
// Option with Command.
@property NSEventModifierFlags keyEquivalentModifierMask;
@end

@interface NSMenu : NSObject
- (instancetype)initWithTitle:(NSString*)title NS_DESIGNATED_INITIALIZER;
- (void)addItem:(NSMenuItem*)newItem;
- (NSMenuItem*)addItemWithTitle:(NSString*)string
                         action:(nullable SEL)selector
                  keyEquivalent:(NSString*)charCode;
@end

@interface NSEvent : NSObject
+ (nullable NSEvent*)otherEventWithType:(NSEventType)type
                               location:(NSPoint)location
                          modifierFlags:(NSEventModifierFlags)flags
                              timestamp:(NSTimeInterval)time
                           windowNumber:(NSInteger)wNum
                                context:(nullable NSGraphicsContext*)unusedPassNil
                                subtype:(short)subtype
                                  data1:(NSInteger)d1
                                  data2:(NSInteger)d2;
@end

// --- the application

typedef NS_ENUM(NSInteger, NSApplicationActivationPolicy){
    // The values come from the order alone (0, 1, 2), so a reordering would silently change the
    // policy passed to AppKit.
    NSApplicationActivationPolicyRegular,
    NSApplicationActivationPolicyAccessory,
    NSApplicationActivationPolicyProhibited,
} API_AVAILABLE(macos(10.6));

// After NSTerminateLater the quit stays pending until replyToApplicationShouldTerminate: is
// called, with YES to quit or NO to carry on.
typedef NS_ENUM(NSUInteger, NSApplicationTerminateReply){
    NSTerminateCancel = 0,
    NSTerminateNow = 1,
    NSTerminateLater = 2,
};

// With every method optional, the compiler does not report a missing or misspelt one; AppKit
// simply doesn't call it.
@protocol NSApplicationDelegate <NSObject>
@optional
- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender;
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender;
- (BOOL)applicationSupportsSecureRestorableState:(NSApplication*)app API_AVAILABLE(macos(12.0));
@end

@interface NSApplication : NSResponder
@property(class, readonly, strong) __kindof NSApplication* sharedApplication;
// Weak, so something else must hold the delegate for as long as the application runs; otherwise it
// turns to nil and the callbacks stop.
@property(nullable, weak) id<NSApplicationDelegate> delegate;
- (void)finishLaunching;
- (void)run;
- (void)stop:(nullable id)sender;
- (void)postEvent:(NSEvent*)event atStart:(BOOL)atStart;
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy
    API_AVAILABLE(macos(10.6));
// To be deprecated, from the macOS 14 SDK on, in favour of -activate: no deployment target warns.
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
- (void)activate API_AVAILABLE(macos(14.0));
- (void)activateIgnoringOtherApps:(BOOL)flag
    API_DEPRECATED("Use -activate instead", macos(10.0, API_TO_BE_DEPRECATED));
#else
- (void)activateIgnoringOtherApps:(BOOL)flag API_AVAILABLE(macos(10.0));
#endif
@property(nullable, strong) NSMenu* mainMenu;
// AppKit adds the open windows to this menu by itself, but it shows only if it is also a submenu
// within mainMenu.
@property(nullable, strong) NSMenu* windowsMenu;
- (void)terminate:(nullable id)sender;
- (void)replyToApplicationShouldTerminate:(BOOL)shouldTerminate API_AVAILABLE(macos(10.0));
- (void)hide:(nullable id)sender;
- (void)hideOtherApplications:(nullable id)sender;
- (void)unhideAllApplications:(nullable id)sender;
- (void)orderFrontStandardAboutPanel:(nullable id)sender;
@end

APPKIT_EXTERN __kindof NSApplication* _Null_unspecified NSApp;

// --- views and windows

typedef NS_OPTIONS(NSUInteger, NSAutoresizingMaskOptions){
    // Bits again: width and height sizable together are 2 | 16 = 18, which makes a view grow with
    // its superview while its margins stay fixed.
    NSViewNotSizable = 0,  NSViewMinXMargin = 1,    NSViewWidthSizable = 2, NSViewMaxXMargin = 4,
    NSViewMinYMargin = 8, NSViewHeightSizable = 16, NSViewMaxYMargin = 32,
};

@interface NSView : NSResponder
- (instancetype)initWithFrame:(NSRect)frameRect NS_DESIGNATED_INITIALIZER;
// In the superview's coordinates, whereas bounds is in the view's own: a view that fills its
// parent takes the parent's bounds as its frame.
@property NSRect frame;
@property NSRect bounds;
@property(copy) NSArray<__kindof NSView*>* subviews;
- (void)addSubview:(NSView*)view;
@property NSAutoresizingMaskOptions autoresizingMask;
// Not an owning reference, and nil until the view is placed in a window.
@property(nullable, readonly, unsafe_unretained) NSWindow* window;
@end

typedef NS_OPTIONS(NSUInteger, NSWindowStyleMask){
    // Zero, so it can't be tested for with &. The four flags below add up to 1 + 2 + 4 + 8 = 15;
    // taking away Resizable leaves 7.
    NSWindowStyleMaskBorderless = 0,
    NSWindowStyleMaskTitled = 1 << 0,
    NSWindowStyleMaskClosable = 1 << 1,
    NSWindowStyleMaskMiniaturizable = 1 << 2,
    NSWindowStyleMaskResizable = 1 << 3,
} API_AVAILABLE(macos(10.12));

typedef NS_ENUM(NSUInteger, NSBackingStoreType){
    NSBackingStoreRetained = 0,
    NSBackingStoreNonretained = 1,
    NSBackingStoreBuffered = 2,
};

@protocol NSWindowDelegate <NSObject>
@optional
- (void)windowWillClose:(NSNotification*)notification;
@end

typedef NS_ENUM(NSInteger, NSWindowOrderingMode){
    NSWindowAbove = 1,
    NSWindowBelow = -1,
    NSWindowOut = 0,
};

@interface NSScreen : NSObject
@property(class, readonly, nullable, strong) NSScreen* mainScreen;
// Leaves out the menu bar and the Dock, so its origin need not be zero.
@property(readonly) NSRect visibleFrame;
@end

@interface NSWindow : NSResponder
- (instancetype)initWithContentRect:(NSRect)contentRect
                          styleMask:(NSWindowStyleMask)style
                            backing:(NSBackingStoreType)backingStoreType
                              defer:(BOOL)flag NS_DESIGNATED_INITIALIZER;
@property(copy) NSString* title;
@property(nullable, strong) __kindof NSView* contentView;
@property(nullable, weak) id<NSWindowDelegate> delegate;
@property NSWindowStyleMask styleMask;
// YES by default for a window created in code, which makes -close release it. Under ARC that is
// one release too many for a window still held strongly, so such an owner sets NO.
@property(getter=isReleasedWhenClosed) BOOL releasedWhenClosed;
// Both limits apply to the whole frame, title bar included, and restrain the user's resizing but
// not setFrame:display:animate:.
@property NSSize minSize;
@property NSSize maxSize;
// The origin is the bottom left corner, so keeping the top edge in place means moving y too:
// growing from y 100, height 400 to height 500 needs y 0.
@property(readonly) NSRect frame;
- (void)setFrame:(NSRect)frameRect display:(BOOL)flag animate:(BOOL)animateFlag;
- (void)center;
- (void)makeKeyAndOrderFront:(nullable id)sender;
- (void)close;
- (BOOL)makeFirstResponder:(nullable NSResponder*)responder;
- (void)addChildWindow:(NSWindow*)childWin ordered:(NSWindowOrderingMode)place;
// Nil while the window is off screen.
@property(nullable, readonly, strong) NSScreen* screen;
- (void)performClose:(nullable id)sender;
- (void)performMiniaturize:(nullable id)sender;
// Nil when no sheet is showing. Ending the sheet with endSheet:returnCode: hands that code to its
// completion handler.
@property(nullable, readonly, strong) NSWindow* attachedSheet;
- (void)endSheet:(NSWindow*)sheetWindow returnCode:(NSModalResponse)returnCode API_AVAILABLE(macos(10.9));
@end

@interface NSPanel : NSWindow
@end

// --- the open panel and the alert

@interface NSSavePanel : NSPanel
@property(null_resettable, copy) NSString* prompt;
- (void)beginSheetModalForWindow:(NSWindow*)window
               completionHandler:(void (^)(NSModalResponse result))handler
    API_AVAILABLE(macos(10.6));
- (NSModalResponse)runModal;
@end

@interface NSOpenPanel : NSSavePanel
+ (NSOpenPanel*)openPanel;
// Meaningful once the panel has ended with NSModalResponseOK.
@property(readonly, copy) NSArray<NSURL*>* URLs;
@property BOOL canChooseFiles;
// NO by default, while canChooseFiles starts as YES.
@property BOOL canChooseDirectories;
// When NO, URLs holds one entry at most.
@property BOOL allowsMultipleSelection;
@end

@interface NSControl : NSView
@end

// The standard editing actions that an Edit menu sends along the responder chain; AppKit declares
// them on its text class (undo: and redo: it declares nowhere public).
@interface NSText : NSView
- (void)cut:(nullable id)sender API_AVAILABLE(macos(10.0));
- (void)copy:(nullable id)sender API_AVAILABLE(macos(10.0));
- (void)paste:(nullable id)sender API_AVAILABLE(macos(10.0));
- (void)selectAll:(nullable id)sender API_AVAILABLE(macos(10.0));
@end

@interface NSButton : NSControl
@property(copy) NSString* keyEquivalent;
@end

@interface NSAlert : NSObject
@property(copy) NSString* messageText;
- (NSButton*)addButtonWithTitle:(NSString*)title;
- (void)beginSheetModalForWindow:(NSWindow*)sheetWindow
               completionHandler:(void (^_Nullable)(NSModalResponse returnCode))handler
    API_AVAILABLE(macos(10.9));
@end

NS_ASSUME_NONNULL_END
