// Our declarations for the macOS compile check (not Apple's header), from Apple's Security
// documentation: the keychain item calls and the attribute keys that the credential store uses.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

// Names in this region get C linkage, so Objective-C++ code links to the plain symbols, and a
// pointer not marked _Nullable counts as nonnull.
CF_EXTERN_C_BEGIN
CF_ASSUME_NONNULL_BEGIN

typedef SInt32 OSStatus;

enum {
  errSecSuccess = 0,
  // A search that matches nothing ends in this status, so a caller can tell an absent item from a
  // failed call.
  errSecItemNotFound = -25300,
};

// Keys and values share this list: kSecClassGenericPassword is a value for kSecClass, and
// kSecMatchLimitOne one for kSecMatchLimit.
CF_EXPORT const CFStringRef kSecClass API_AVAILABLE(macos(10.6));
CF_EXPORT const CFStringRef kSecClassGenericPassword API_AVAILABLE(macos(10.7));
CF_EXPORT const CFStringRef kSecAttrService API_AVAILABLE(macos(10.6));
CF_EXPORT const CFStringRef kSecAttrAccount API_AVAILABLE(macos(10.6));
CF_EXPORT const CFStringRef kSecAttrLabel API_AVAILABLE(macos(10.6));
CF_EXPORT const CFStringRef kSecValueData API_AVAILABLE(macos(10.6));
CF_EXPORT const CFStringRef kSecReturnData API_AVAILABLE(macos(10.6));
CF_EXPORT const CFStringRef kSecMatchLimit API_AVAILABLE(macos(10.6));
CF_EXPORT const CFStringRef kSecMatchLimitOne API_AVAILABLE(macos(10.6));

// The caller owns what lands in result and must release it, which CF_RETURNS_RETAINED tells the
// compiler.
CF_EXPORT OSStatus SecItemCopyMatching(CFDictionaryRef query,
                                       CFTypeRef* _Nullable CF_RETURNS_RETAINED result)
    API_AVAILABLE(macos(10.6));
CF_EXPORT OSStatus SecItemAdd(CFDictionaryRef attributes,
                              CFTypeRef* _Nullable CF_RETURNS_RETAINED result)
    API_AVAILABLE(macos(10.6));
CF_EXPORT OSStatus SecItemUpdate(CFDictionaryRef query, CFDictionaryRef attributesToUpdate)
    API_AVAILABLE(macos(10.6));
CF_EXPORT OSStatus SecItemDelete(CFDictionaryRef query) API_AVAILABLE(macos(10.6));

// By Core Foundation's Copy rule the caller releases the string, after checking it for null.
CF_EXPORT CFStringRef _Nullable SecCopyErrorMessageString(OSStatus status,
                                                          void* _Nullable reserved)
    API_AVAILABLE(macos(10.3));

CF_ASSUME_NONNULL_END
CF_EXTERN_C_END
