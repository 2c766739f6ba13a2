// Our declarations for the macOS compile check (not Apple's header): the Objective-C basics.
// BOOL is a bool on arm64 and a signed char on x86_64, as the runtime documents.
#pragma once

#if defined(__arm64__) || defined(__aarch64__)
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif

#define YES __objc_yes
#define NO __objc_no

#ifndef nil
#ifdef __cplusplus
#define nil nullptr
#else
#define nil ((void*)0)
#endif
#endif

#define OBJC_ROOT_CLASS __attribute__((objc_root_class))
