/*
 * Drives a real console window from a test by turning the main context until a flag set in a
 * WebKit callback is true. Loads and script calls share that pattern, so to the caller both look
 * like blocking calls. The load flags live in the harness and are written by the signal handler,
 * while a script call keeps its flag and text in its own stack frame.
 */
#include "tests/support/page_harness.h"

#include <stdexcept>

#include "cmd/console/native_gtk.h"
#include "platform/base/main_turn.h"
#include "tests/support/paths.h"

namespace vtl::test {

bool turnUntil(const std::function<bool()>& done, int seconds) {
  // The bound is passed on in milliseconds, 20 seconds as 20000; the cast comes before the product
  // so that it cannot overflow int.
  return turnMainContextUntil(done, gint64(seconds) * 1000);
}

PageHarness::PageHarness() {
  host_ = WindowHost::create({.debug = false, .parent = nullptr, .extraCaFile = certs + "/ca.pem",
                              .applicationId = ""});
  if (!host_) throw std::runtime_error("no window (is DISPLAY set?)");
  view_ = find_web_view(GTK_WIDGET(host_->nativeWindow()));
  // A load counts once it has committed and finished: a load refused for its certificate finishes
  // without committing, and the host then loads the address again.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event,
                                                         gpointer data) {
    auto* self = static_cast<PageHarness*>(data);
    if (event == WEBKIT_LOAD_STARTED) self->committed_ = false;
    if (event == WEBKIT_LOAD_COMMITTED) self->committed_ = true;
    if (event == WEBKIT_LOAD_FINISHED && self->committed_) self->loaded_ = true;
  }), this);
}

void PageHarness::waitForLoad() {
  if (!turnUntil([this] { return loaded_; })) throw std::runtime_error("the page did not load");
}

void PageHarness::load(const std::string& address) {
  // Cleared before navigating: a flag left true by the previous load would end the wait at once.
  loaded_ = false;
  host_->navigate(address);
  waitForLoad();
}

void PageHarness::reload() {
  loaded_ = false;
  webkit_web_view_reload(view_);
  waitForLoad();
}

std::string PageHarness::call(const std::string& asyncBody, int seconds) {
  struct Result {
    bool done = false;
    std::string json;
  } result;
  // The inner async function lets the body use return and await; a body ending in "return {a: 1}"
  // gives the text {"a":1}.
  const std::string body = "return JSON.stringify(await (async () => {" + asyncBody + "})());";
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* res, gpointer data) {
        auto* result = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(object), res, &error);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          result->json = text ? text : "";
          g_free(text);
          g_object_unref(value);
        } else {
          result->json = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        }
        result->done = true;
      },
      &result);
  if (!turnUntil([&] { return result.done; }, seconds)) {
    // Never leave the callback pointing at this frame.
    turnUntil([&] { return result.done; }, 60);
    // A callback still pending would write into this frame after the return, so the process ends
    // instead.
    if (!result.done) std::abort();
    return "error: timed out";
  }
  return result.json;
}

}  // namespace vtl::test
