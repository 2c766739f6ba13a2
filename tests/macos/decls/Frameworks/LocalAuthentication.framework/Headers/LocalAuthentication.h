// Our declarations for the macOS compile check (not Apple's header), from Apple's
// LocalAuthentication documentation: the context and the biometrics-only policy.
#pragma once

#import <Foundation/Foundation.h>

NS_ASSUME_NONNULL_BEGIN

typedef NS_ENUM(NSInteger, LAPolicy){
    LAPolicyDeviceOwnerAuthenticationWithBiometrics API_AVAILABLE(macos(10.12.2)) = 1,
    LAPolicyDeviceOwnerAuthentication API_AVAILABLE(macos(10.11)) = 2,
} API_AVAILABLE(macos(10.10));

API_AVAILABLE(macos(10.10))
@interface LAContext : NSObject
- (BOOL)canEvaluatePolicy:(LAPolicy)policy error:(NSError* __autoreleasing*)error;
- (void)evaluatePolicy:(LAPolicy)policy
       localizedReason:(NSString*)localizedReason
                 reply:(void (^)(BOOL success, NSError* _Nullable error))reply;
@property(nonatomic, nullable, copy) NSString* localizedFallbackTitle API_AVAILABLE(macos(10.10));
- (void)invalidate API_AVAILABLE(macos(10.11));
@end

NS_ASSUME_NONNULL_END
