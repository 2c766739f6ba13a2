// Our declarations for the macOS compile check (not Apple's header): the availability macros,
// written as clang availability attributes. Only the macOS platform is spelt out. A declaration
// newer than the SDK level (<Availability.h>) is left out of our headers, as an older SDK lacks it.
#pragma once

#include <Availability.h>

#define VTL_AV_PASTE(a, b) a##b

// API_AVAILABLE(macos(14.0)): introduced in that macOS version.
#define VTL_AV_macos(version) __attribute__((availability(macos, introduced = version)))
#define API_AVAILABLE(platform) VTL_AV_PASTE(VTL_AV_, platform)

// API_DEPRECATED("message", macos(10.0, 14.0)): introduced, then deprecated in those versions.
#define VTL_AVD_macos(introducedIn, deprecatedIn) introducedIn, deprecatedIn
#define VTL_AVD_ATTR(text, introducedIn, deprecatedIn)                                       \
  __attribute__((availability(macos, introduced = introducedIn, deprecated = deprecatedIn, \
                              message = text)))
#define VTL_AVD_EXPAND(text, ...) VTL_AVD_ATTR(text, __VA_ARGS__)
#define API_DEPRECATED(text, platform) VTL_AVD_EXPAND(text, VTL_AV_PASTE(VTL_AVD_, platform))

// API_DEPRECATED_WITH_REPLACEMENT("replacement", macos(10.15, 15.0)): the same, naming the API to
// use instead, which clang offers as a fix.
#define VTL_AVR_ATTR(name, introducedIn, deprecatedIn)                                       \
  __attribute__((availability(macos, introduced = introducedIn, deprecated = deprecatedIn, \
                              replacement = name)))
#define VTL_AVR_EXPAND(name, ...) VTL_AVR_ATTR(name, __VA_ARGS__)
#define API_DEPRECATED_WITH_REPLACEMENT(name, platform) \
  VTL_AVR_EXPAND(name, VTL_AV_PASTE(VTL_AVD_, platform))

// The deprecation version of an API to be deprecated in a release not yet named: a version no
// deployment target reaches, so that clang never warns about it.
#define API_TO_BE_DEPRECATED 100000
