// The platform side's C interface: window adaptation and the biometric check.
// Results are the integers 1 and 0; nothing here throws.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Adapts the console window (a GtkWindow on Linux, an NSWindow on macOS) before the page loads.
void vtl_delegate(void* window);

// One fingerprint check with the given UTF-8 reason; blocks while the event loop keeps turning.
// 1 when the person passed it, 0 in every other case.
int la_auth(const char* reason);

// Whether a fingerprint check can be made now, asked of the platform at this call: `answer` gets
// 1 or 0 once, on the main thread, possibly before this returns. It never blocks the caller.
typedef void (*la_answer)(int available, void* context);
void la_available(la_answer answer, void* context);

#ifdef __cplusplus
}
#endif
