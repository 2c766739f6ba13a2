// Work handed to the main thread: it runs at the next turn of the default main context's loop,
// also inside the fingerprint wait. Safe to call from any thread.
#pragma once

#include <glib.h>

#include <functional>

namespace vtl {

// An idle source attached to the default context, never an immediate call: the caller may be
// another thread (g_main_context_invoke would run the work on it when it can acquire the context),
// and GTK is for the main thread only.
inline void runOnMainThread(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace vtl
