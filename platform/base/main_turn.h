// One turn of the main thread's event loop that returns by a deadline even when nothing happens:
// the building block of every wait that must keep the window alive.
#pragma once

#include <glib.h>

namespace vtl {

// Handles what is ready, or waits for the first event, but at most `deadlineMs`.
inline void turnMainContextOnce(guint deadlineMs) {
  bool expired = false;
  const guint timer = g_timeout_add(deadlineMs, [](gpointer flag) -> gboolean {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(timer);
}

// Turns until `done()` holds or `timeoutMs` has passed; true when `done()` held.
template <typename Predicate>
bool turnMainContextUntil(Predicate done, gint64 timeoutMs) {
  const gint64 deadline = g_get_monotonic_time() + timeoutMs * 1000;
  while (!done()) {
    if (g_get_monotonic_time() >= deadline) return false;
    turnMainContextOnce(20);
  }
  return true;
}

}  // namespace vtl
