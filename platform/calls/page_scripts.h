// The page side of the call channel: the .js files in platform/js, embedded at build time, with
// the values they are injected with. Shared by every window host.
#pragma once

#include <string>

namespace vtl::pagescripts {

inline constexpr const char* worldName = "vantrel";
inline constexpr const char* handlerName = "external";

// Main world, every top-level document: window.external.invoke and the settling of window._rpc.
std::string channel();

// Isolated world, top-level documents of `origin` only: relays calls to the native handler and
// hands replies to the document that made the call.
std::string relay(const std::string& origin);

// Main world, top-level documents of `origin` only: the global function `name`.
std::string boundFunction(const std::string& name, const std::string& origin);

// Isolated world, for hosts that answer by evaluating script: hands one reply to the relay.
// `replyJson` is the JSON text of [token, id, status, value as JSON text].
std::string deliver(const std::string& replyJson);

}  // namespace vtl::pagescripts
