// Our declarations for the macOS compile check (not Apple's header): the root class and its
// protocol, which the Objective-C runtime (libobjc), not Foundation, provides.
#pragma once

#ifdef __OBJC__
#include <objc/objc.h>

#pragma clang assume_nonnull begin

@protocol NSObject
- (BOOL)isKindOfClass:(Class)aClass;
- (BOOL)respondsToSelector:(SEL)aSelector;
@end

OBJC_ROOT_CLASS
@interface NSObject <NSObject>
+ (instancetype)alloc;
+ (instancetype)new;
+ (Class)class;
- (instancetype)init;
@end

#pragma clang assume_nonnull end
#endif
