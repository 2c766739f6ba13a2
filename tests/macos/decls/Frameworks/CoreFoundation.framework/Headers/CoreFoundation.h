// Our declarations for the macOS compile check (not Apple's header), from Apple's CoreFoundation
// documentation: the types, the run-loop calls and the object calls that the console uses.
#pragma once

#include <os/availability.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
// Contains the opening brace, so each use needs the matching END macro.
#define CF_EXTERN_C_BEGIN extern "C" {
#define CF_EXTERN_C_END }
#else
#define CF_EXTERN_C_BEGIN
#define CF_EXTERN_C_END
#endif
#define CF_EXPORT extern
#define CF_RETURNS_RETAINED __attribute__((cf_returns_retained))
#define CF_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define CF_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#define CF_INLINE static inline

// From MacTypes.
typedef uint8_t UInt8;
typedef uint32_t UInt32;
typedef int32_t SInt32;

CF_EXTERN_C_BEGIN

typedef unsigned char Boolean;
// Signed, unlike NSUInteger, so lengths need a conversion when they pass between the two.
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef UInt32 CFStringEncoding;

// A plain const void*, so any reference converts to it unchecked. Compare CFGetTypeID with a
// type's own ID before casting back, for instance to CFDataRef.
typedef const void* CFTypeRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFData* CFDataRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef CFStringRef CFRunLoopMode;

enum { kCFStringEncodingUTF8 = 0x08000100 };

CF_EXPORT const CFAllocatorRef kCFAllocatorDefault API_AVAILABLE(macos(10.0));
CF_EXPORT const CFBooleanRef kCFBooleanTrue API_AVAILABLE(macos(10.0));

// Balances a Create call. Unlike free, it must not be given NULL.
CF_EXPORT void CFRelease(CFTypeRef cf) API_AVAILABLE(macos(10.0));
CF_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf) API_AVAILABLE(macos(10.0));

CF_EXPORT CFTypeID CFDataGetTypeID(void) API_AVAILABLE(macos(10.0));
// Copies the bytes, so the caller's buffer may go at once; the result is the caller's to release.
CF_EXPORT CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length)
    API_AVAILABLE(macos(10.0));
// Points into the data object, so it lasts no longer than the object does, and no terminator
// follows the bytes.
CF_EXPORT const UInt8* CFDataGetBytePtr(CFDataRef theData) API_AVAILABLE(macos(10.0));
CF_EXPORT CFIndex CFDataGetLength(CFDataRef theData) API_AVAILABLE(macos(10.0));

// Returns NULL when the bytes are not valid in the given encoding, such as broken UTF-8, so check
// before use or release.
CF_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes,
                                              CFIndex numBytes, CFStringEncoding encoding,
                                              Boolean isExternalRepresentation)
    API_AVAILABLE(macos(10.0));
// Counts UTF-16 units, not bytes: "é" as one character is 1 here but 2 bytes in UTF-8.
CF_EXPORT CFIndex CFStringGetLength(CFStringRef theString) API_AVAILABLE(macos(10.0));
// A worst case that leaves out the terminator: 10 units in UTF-8 give 30, so the buffer needs 31.
CF_EXPORT CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding)
    API_AVAILABLE(macos(10.0));
// bufferSize includes the terminator; a buffer that is too small gives false rather than a
// shortened string.
CF_EXPORT Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                                     CFStringEncoding encoding) API_AVAILABLE(macos(10.0));

typedef const void* (*CFDictionaryRetainCallBack)(CFAllocatorRef allocator, const void* value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator, const void* value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void* value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void* value1, const void* value2);
typedef unsigned long (*CFDictionaryHashCallBack)(const void* value);
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
  CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;
// These callbacks retain and release the entries and compare by CFEqual; with NULL callbacks a
// dictionary keeps bare pointers and compares addresses.
CF_EXPORT const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks API_AVAILABLE(macos(10.0));
CF_EXPORT const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks
    API_AVAILABLE(macos(10.0));
// Keys and values are parallel arrays of numValues entries each. The pointers are copied out, so
// the arrays can be local.
CF_EXPORT CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys,
                                             const void** values, CFIndex numValues,
                                             const CFDictionaryKeyCallBacks* keyCallBacks,
                                             const CFDictionaryValueCallBacks* valueCallBacks)
    API_AVAILABLE(macos(10.0));

CF_EXPORT const CFRunLoopMode kCFRunLoopCommonModes API_AVAILABLE(macos(10.0));
CF_EXPORT CFRunLoopRef CFRunLoopGetMain(void) API_AVAILABLE(macos(10.5));
#if __BLOCKS__
// Queues the block without waking the loop, so a sleeping loop runs it only after CFRunLoopWakeUp
// or some other event. The mode is a CFTypeRef because an array of modes is accepted too.
CF_EXPORT void CFRunLoopPerformBlock(CFRunLoopRef rl, CFTypeRef mode, void (^block)(void))
    API_AVAILABLE(macos(10.6));
#endif
CF_EXPORT void CFRunLoopWakeUp(CFRunLoopRef rl) API_AVAILABLE(macos(10.0));

CF_EXTERN_C_END
