// Our declarations for the macOS compile check (not Apple's header), from Apple's Foundation and
// Objective-C runtime documentation: exactly the classes, methods and constants the console uses.
#pragma once

#import <CoreFoundation/CoreFoundation.h>
#import <CoreGraphics/CoreGraphics.h>
#import <objc/NSObject.h>
#import <objc/objc.h>

#ifdef __cplusplus
#define FOUNDATION_EXPORT extern "C"
#else
#define FOUNDATION_EXPORT extern
#endif
#define NS_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define NS_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#define NS_INLINE static inline
// Tells ARC that the returned pointer lives inside the receiver, so the receiver is not released
// too early.
#define NS_RETURNS_INNER_POINTER __attribute__((objc_returns_inner_pointer))
#define NS_DESIGNATED_INITIALIZER __attribute__((objc_designated_initializer))
#define NS_TYPED_EXTENSIBLE_ENUM __attribute__((swift_wrapper(struct)))
// An enumeration with a fixed integer type; in C++ the options are plain integers of that type,
// so that they combine with | without a cast.
#define NS_ENUM(type, name) \
  enum __attribute__((enum_extensibility(open))) name : type name;  \
  enum __attribute__((enum_extensibility(open))) name : type
#ifdef __cplusplus
// The typedef written before the macro applies to the first line, making the name a plain integer;
// the unnamed enum then takes that name as its underlying type. Any attribute after the closing
// brace therefore falls on the enum, not on the name.
#define NS_OPTIONS(type, name) \
  type name;                   \
  enum __attribute__((flag_enum, enum_extensibility(open))) : name
#else
#define NS_OPTIONS(type, name) \
  enum __attribute__((flag_enum, enum_extensibility(open))) name : type name; \
  enum name : type
#endif

typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;

typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;
// Takes an origin and a size, not two corners: (10, 20, 300, 200) reaches to x 310 and y 220.
NS_INLINE NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
  NSRect r;
  r.origin.x = x;
  r.origin.y = y;
  r.size.width = w;
  r.size.height = h;
  return r;
}

NS_ASSUME_NONNULL_BEGIN

@class NSString;

// Keys are looked up at run time, so compiling proves nothing about them: an unknown key raises an
// exception.
@interface NSObject (NSKeyValueCoding)
- (void)setValue:(nullable id)value forKey:(NSString*)key;
@end

FOUNDATION_EXPORT SEL NSSelectorFromString(NSString* aSelectorName) API_AVAILABLE(macos(10.0));
FOUNDATION_EXPORT const NSPoint NSZeroPoint API_AVAILABLE(macos(10.0));

// The compiler fills in this structure itself for a for-in loop, so the order and size of the
// fields must stay as they are.
typedef struct {
  unsigned long state;
  id __unsafe_unretained _Nullable* _Nullable itemsPtr;
  // The loop compares the value behind this pointer between items to notice a collection changed
  // during enumeration.
  unsigned long* _Nullable mutationsPtr;
  unsigned long extra[5];
} NSFastEnumerationState;

// What for-in calls, batch after batch, until it returns 0; NSArray adopts it below.
@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained _Nullable[_Nonnull])buffer
                                    count:(NSUInteger)len;
@end

@interface NSString : NSObject
@property(readonly) NSUInteger length;
+ (nullable instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
// Valid only as long as the string it came from; copy the text to keep it longer.
@property(nullable, readonly) const char* UTF8String NS_RETURNS_INNER_POINTER;
@end

@interface NSValue : NSObject
@end

@interface NSNumber : NSValue
+ (NSNumber*)numberWithBool:(BOOL)value;
@property(readonly) NSInteger integerValue;
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
@end

@interface NSError : NSObject
@end

@interface NSNotification : NSObject
@end

@interface NSURL : NSObject
+ (nullable instancetype)URLWithString:(NSString*)URLString;
@property(nullable, readonly, copy) NSString* absoluteString;
@property(nullable, readonly, copy) NSString* scheme;
@property(nullable, readonly, copy) NSString* host;
// Nil when the URL names no port, even if its scheme has a default one. Sending integerValue to
// that nil gives 0.
@property(nullable, readonly, copy) NSNumber* port;
@end

@interface NSURLRequest : NSObject
+ (instancetype)requestWithURL:(NSURL*)URL;
@end

@interface NSDate : NSObject
+ (instancetype)dateWithTimeIntervalSinceNow:(NSTimeInterval)secs;
@end

API_AVAILABLE(macos(10.0))
@interface NSTimer : NSObject
+ (NSTimer*)scheduledTimerWithTimeInterval:(NSTimeInterval)interval
                                   repeats:(BOOL)repeats
                                     block:(void (^)(NSTimer* timer))block API_AVAILABLE(macos(10.12));
@end

typedef NSString* NSRunLoopMode NS_TYPED_EXTENSIBLE_ENUM;
FOUNDATION_EXPORT NSRunLoopMode const NSDefaultRunLoopMode API_AVAILABLE(macos(10.0));

// runMode:beforeDate: returns after handling one input source or at the limit date, so waiting for
// a condition means calling it in a loop. It returns NO at once if the mode has nothing to wait
// on.
@interface NSRunLoop : NSObject
@property(class, readonly, strong) NSRunLoop* currentRunLoop;
- (BOOL)runMode:(NSRunLoopMode)mode beforeDate:(NSDate*)limitDate;
@end

typedef NS_OPTIONS(uint64_t, NSActivityOptions){
    // ULL is needed because bit 40 does not fit in an int. NSActivityUserInitiated already
    // includes bits 14, 15 and 20; clearing bit 20 for the variant that allows idle sleep leaves
    // 0x00EFFFFF.
    NSActivityIdleDisplaySleepDisabled = (1ULL << 40),
    NSActivityIdleSystemSleepDisabled = (1ULL << 20),
    NSActivitySuddenTerminationDisabled = (1ULL << 14),
    NSActivityAutomaticTerminationDisabled = (1ULL << 15),
    NSActivityUserInitiated = (0x00FFFFFFULL | NSActivityIdleSystemSleepDisabled),
    NSActivityUserInitiatedAllowingIdleSystemSleep =
        (NSActivityUserInitiated & ~NSActivityIdleSystemSleepDisabled),
    NSActivityBackground = 0x000000FFULL,
    NSActivityLatencyCritical = 0xFF00000000ULL,
} API_AVAILABLE(macos(10.9));

// The object returned by beginActivityWithOptions:reason: stands for the activity, which ends when
// that object is deallocated, so the caller has to keep it.
@interface NSProcessInfo : NSObject
@property(class, readonly, strong) NSProcessInfo* processInfo;
- (id<NSObject>)beginActivityWithOptions:(NSActivityOptions)options
                                  reason:(NSString*)reason API_AVAILABLE(macos(10.9));
@end

@interface NSBundle : NSObject
@property(class, readonly, strong) NSBundle* mainBundle;
@property(readonly, copy) NSString* bundlePath;
@end

NS_ASSUME_NONNULL_END
