// Our declarations for the macOS compile check (not Apple's header): the SDK level and the
// version names, as Apple's SDK Compatibility Guide describes them. A real SDK fixes its own
// level; here the check picks it (VTL_MACOS_SDK_VERSION, e.g. 130300 for 13.3) to play each SDK
// from 12.3 to the newest these declarations know.
#pragma once

// The newest SDK our declarations describe: Apple's documentation as of macOS 26.
#define VTL_MACOS_NEWEST_SDK_VERSION 260000

#ifndef __MAC_OS_X_VERSION_MAX_ALLOWED
#ifdef VTL_MACOS_SDK_VERSION
#define __MAC_OS_X_VERSION_MAX_ALLOWED VTL_MACOS_SDK_VERSION
#else
#define __MAC_OS_X_VERSION_MAX_ALLOWED VTL_MACOS_NEWEST_SDK_VERSION
#endif
#endif

// An SDK names only the versions up to its own: with an older one, a name of a later version is
// no macro at all (and an #if comparing against it compares against 0).
#define __MAC_12_3 120300
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 130300
#define __MAC_13_3 130300
#endif
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000
#define __MAC_14_0 140000
#endif
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 150000
#define __MAC_15_0 150000
#endif
#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 260000
#define __MAC_26_0 260000
#endif
