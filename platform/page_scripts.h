// The page side of the call channel, as injected into the console's documents.
// The channel crosses from the page's world into an isolated world of ours through DOM events:
// only our isolated world can post to the native message handler, and it does so only in the
// top-level document of the console's origin, so sub-frames and other sites never reach it.
#pragma once

#include <string>

namespace vtl::pagescripts {

inline constexpr const char* worldName = "vantrel";
inline constexpr const char* handlerName = "external";

// Main world, every top-level document, at document start: window.external.invoke and the
// delivery of replies to the pending calls in window._rpc.
std::string externalChannel();

// Isolated world, top-level documents of `origin` only: relays calls to the native handler.
std::string relay(const std::string& originJson);

// Main world, top-level documents of `origin` only: the global function `name`.
std::string boundFunction(const std::string& nameJson, const std::string& originJson);

// Isolated world: hands one reply to the page, if the document is still of `origin`.
std::string reply(const std::string& originJson, const std::string& detailJson);

}  // namespace vtl::pagescripts
