#include "platform/window/call_channel_gtk.h"

#include <cstring>
#include <memory>

#include "platform/base/main_thread.h"
#include "platform/calls/origin_parts.h"
#include "platform/calls/page_scripts.h"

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

  void send(const binding::Reply& result) {
    const SecretText text = binding::relayDetail(token, result);
    GObjectPtr<JSCValue> value(jsc_value_new_from_json(context.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

// The origin of a committed document as the engine reads its address: uriparser refuses
// characters that the engine leaves unescaped in a query or fragment ("[ ] | { } ^").
std::string engineOrigin(const gchar* uri) {
  if (!uri) return {};
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(uri);
  if (!origin) return {};
  const gchar* scheme = webkit_security_origin_get_protocol(origin);
  const gchar* host = webkit_security_origin_get_host(origin);
  std::string text = originFromParts(scheme ? scheme : "", host ? host : "",
                                     webkit_security_origin_get_port(origin));
  webkit_security_origin_unref(origin);
  return text;
}

}  // namespace

CallChannel::CallChannel(WebKitWebView* view, WebKitUserContentManager* content)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      queue_(runOnMainThread, {binding::maxWaitingCalls, binding::maxWaitingBytes}) {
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
  bindings_->add(name, std::move(function));
  const std::string script = pagescripts::boundFunction(name, origin_);
  addScript(script, nullptr);
  evaluate(script, nullptr);
}

void CallChannel::close() {
  *closed_ = true;
  queue_.close();
}

void CallChannel::documentEnded() {
  committedOrigin_.clear();
  queue_.abandon();
}

void CallChannel::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The address of a load counts only once its document has replaced the one shown: a load that
  // never commits (a download, a 204) leaves the console's document, and its calls, in place.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  static_cast<CallChannel*>(data)->committedOrigin_ = engineOrigin(webkit_web_view_get_uri(view));
}

gboolean CallChannel::onMessage(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<CallChannel*>(data);
  // Only our relay posts here; it posts [token of its document, call message].
  if (!jsc_value_is_array(value)) {
    webkit_script_message_reply_return_error_message(reply, "not a call");
    return TRUE;
  }
  auto answer = std::make_shared<PendingAnswer>();
  answer->reply.reset(webkit_script_message_reply_ref(reply));
  answer->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  answer->token = stringAt(value, 0);
  const SecretText message = stringAt(value, 1);

  // Every call gets an answer: one that may not run is refused, never left pending.
  auto refuseWith = [answer](std::optional<std::int64_t> id, const std::string& why) {
    if (id)
      answer->send({*id, -1, binding::failure(why).json});
    else
      webkit_script_message_reply_return_error_message(answer->reply.get(), why.c_str());
  };
  auto refuse = [&](const std::string& why) {
    refuseWith(binding::callIdOf(message), why);
    return TRUE;
  };
  if (self->queue_.closed()) return refuse("the console is closing");
  // A document of another origin, or of none yet, may not call.
  if (self->origin_.empty() || self->committedOrigin_ != self->origin_)
    return refuse("call refused: this document is not the console's");

  auto refused = binding::enqueue(
      self->queue_, self->bindings_, message,
      [answer, closed = self->closed_](binding::Reply result) {
        if (!*closed) answer->send(result);  // once the window has gone, nobody waits for it
      },
      [refuseWith, closed = self->closed_](std::optional<std::int64_t> id, const std::string& why) {
        if (!*closed) refuseWith(id, why);
      });
  if (refused) return refuse(refused->message);
  return TRUE;
}

}  // namespace vtl
