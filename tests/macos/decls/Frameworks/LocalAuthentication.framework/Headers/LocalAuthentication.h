// Our declarations for the macOS compile check (not Apple's header), from Apple's
// LocalAuthentication documentation: the context and its policies.
#pragma once

#import <Foundation/Foundation.h>

NS_ASSUME_NONNULL_BEGIN

// The macOS 15 SDK adds the companion policies (a paired Watch or Mac), with the values of the
// Watch ones, which it deprecates in their favour.
typedef NS_ENUM(NSInteger, LAPolicy){
    LAPolicyDeviceOwnerAuthenticationWithBiometrics API_AVAILABLE(macos(10.12.2)) = 1,
    LAPolicyDeviceOwnerAuthentication API_AVAILABLE(macos(10.11)) = 2,
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 150000
    LAPolicyDeviceOwnerAuthenticationWithCompanion API_AVAILABLE(macos(15.0)) = 3,
    LAPolicyDeviceOwnerAuthenticationWithBiometricsOrCompanion API_AVAILABLE(macos(15.0)) = 4,
    LAPolicyDeviceOwnerAuthenticationWithWatch API_DEPRECATED_WITH_REPLACEMENT(
        "LAPolicyDeviceOwnerAuthenticationWithCompanion", macos(10.15, 15.0)) = 3,
    LAPolicyDeviceOwnerAuthenticationWithBiometricsOrWatch API_DEPRECATED_WITH_REPLACEMENT(
        "LAPolicyDeviceOwnerAuthenticationWithBiometricsOrCompanion", macos(10.15, 15.0)) = 4,
#else
    LAPolicyDeviceOwnerAuthenticationWithWatch API_AVAILABLE(macos(10.15)) = 3,
    LAPolicyDeviceOwnerAuthenticationWithBiometricsOrWatch API_AVAILABLE(macos(10.15)) = 4,
#endif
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
