// Our declarations for the macOS build on Linux (not Apple's header), from Apple's Dispatch
// documentation: serial queues, the main queue and delayed work, in their C form (C++ without
// Objective-C, where a queue is a plain pointer that is retained and released by hand).
#pragma once

#if defined(__OBJC__)
#error "our Dispatch declarations are the C form only"
#endif

#include <os/availability.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dispatch_queue_s* dispatch_queue_t;
typedef struct dispatch_queue_attr_s* dispatch_queue_attr_t;
typedef void (^dispatch_block_t)(void);
typedef uint64_t dispatch_time_t;

#define DISPATCH_QUEUE_SERIAL ((dispatch_queue_attr_t)0)
#define DISPATCH_TIME_NOW (0ull)
#define NSEC_PER_SEC 1000000000ull

extern struct dispatch_queue_s _dispatch_main_q API_AVAILABLE(macos(10.6));
#define dispatch_get_main_queue() (&_dispatch_main_q)

dispatch_queue_t dispatch_queue_create(const char* _Nullable label,
                                       dispatch_queue_attr_t _Nullable attr)
    API_AVAILABLE(macos(10.6));
void dispatch_async(dispatch_queue_t _Nonnull queue, dispatch_block_t _Nonnull block)
    API_AVAILABLE(macos(10.6));
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) API_AVAILABLE(macos(10.6));
void dispatch_after(dispatch_time_t when, dispatch_queue_t _Nonnull queue,
                    dispatch_block_t _Nonnull block) API_AVAILABLE(macos(10.6));

#ifdef __cplusplus
}
#endif
