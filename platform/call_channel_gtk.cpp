#include "platform/call_channel_gtk.h"

#include <cstring>
#include <memory>

#include "platform/main_thread.h"
#include "platform/origin.h"
#include "platform/page_scripts.h"

namespace vtl {
namespace {

// A C string from script that may hold a key: wiped before it is freed.
struct WipedGChar {
  void operator()(gchar* text) const {
    if (text) wipeMemory(text, std::strlen(text));
    g_free(text);
  }
};
using SecretGChar = std::unique_ptr<gchar, WipedGChar>;

SecretText stringAt(JSCValue* array, guint index) {
  GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(array, index));
  if (!item || !jsc_value_is_string(item.get())) return {};
  SecretGChar text(jsc_value_to_string(item.get()));
  return text ? SecretText(text.get()) : SecretText();
}

struct ScriptReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// The page's promise for one call, settled through the relay of the document that posted it.
struct PendingAnswer {
  std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref> reply;
  GObjectPtr<JSCContext> context;
  SecretText token;
};

}  // namespace

CallChannel::CallChannel(WebKitWebView* view, WebKitUserContentManager* content)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      queue_(runOnMainThread) {
  addScript(pagescripts::channel(), nullptr);
  messageHandler_ = g_signal_connect(content, "script-message-with-reply-received::external",
                                     G_CALLBACK(onMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      content, pagescripts::handlerName, pagescripts::worldName);
  loadHandler_ = g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
}

CallChannel::~CallChannel() {
  close();
  // A destroyed view has already dropped its handlers.
  if (g_signal_handler_is_connected(content_.get(), messageHandler_))
    g_signal_handler_disconnect(content_.get(), messageHandler_);
  if (g_signal_handler_is_connected(view_.get(), loadHandler_))
    g_signal_handler_disconnect(view_.get(), loadHandler_);
}

void CallChannel::addScript(const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);
}

void CallChannel::evaluate(const std::string& source, const char* world) {
  // The scripts act only in a document of the console's origin: in any other (the empty first
  // document of a view started early) they would do nothing, at the cost of a round trip.
  if (origin_.empty() || committedOrigin_ != origin_) return;
  webkit_web_view_evaluate_javascript(view_.get(), source.c_str(), -1, world, nullptr, nullptr,
                                      nullptr, nullptr);
}

void CallChannel::setOrigin(const std::string& origin) {
  if (!origin_.empty() || origin.empty()) return;  // set once, for good
  origin_ = origin;
  addScript(pagescripts::relay(origin), pagescripts::worldName);
  evaluate(pagescripts::relay(origin), pagescripts::worldName);  // the document shown now too
}

void CallChannel::bind(const std::string& name, binding::BoundFunction function) {
  bindings_.add(name, std::move(function));
  const std::string script = pagescripts::boundFunction(name, origin_);
  addScript(script, nullptr);
  evaluate(script, nullptr);
}

void CallChannel::close() {
  *closed_ = true;
  queue_.close();
}

void CallChannel::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The address of a load counts only once its document has replaced the one shown: a load that
  // never commits (a download, a 204) leaves the console's document, and its calls, in place.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  static_cast<CallChannel*>(data)->committedOrigin_ = uri ? originOf(uri) : std::string();
}

gboolean CallChannel::onMessage(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<CallChannel*>(data);
  // Only our relay posts here; it posts [token of its document, call message]. A message from a
  // document of another origin, or of none yet, gets no answer.
  if (self->queue_.closed() || self->origin_.empty() || self->committedOrigin_ != self->origin_ ||
      !jsc_value_is_array(value))
    return FALSE;
  auto call = binding::parseCall(self->bindings_, stringAt(value, 1));
  if (!call) return FALSE;

  auto answer = std::make_shared<PendingAnswer>();
  answer->reply.reset(webkit_script_message_reply_ref(reply));
  answer->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  answer->token = stringAt(value, 0);
  self->queue_.push([call = std::move(*call), answer, closed = self->closed_](
                        CallQueue::Finished finished) mutable {
    binding::run(std::move(call), [answer, closed, finished](binding::Reply result) {
      if (*closed) return;  // the window has gone: nobody waits for this answer
      const binding::Json detail = {answer->token, result.id, result.status, result.json};
      const SecretText text = detail.dump(-1, ' ', true, binding::Json::error_handler_t::replace);
      GObjectPtr<JSCValue> value(jsc_value_new_from_json(answer->context.get(), text.c_str()));
      webkit_script_message_reply_return_value(answer->reply.get(), value.get());
      finished();
    });
  });
  return TRUE;
}

}  // namespace vtl
