// The native side of the page's call channel: one call message in, at most one reply out.
// Portable, so that it can be tested and fuzzed without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/calls/binding.h"
#include "platform/calls/call_queue.h"

namespace vtl::binding {

struct Reply {
  std::int64_t id = 0;
  int status = 0;   // 0 success, -1 failure
  SecretText json;  // the value, or the failure's message, as JSON text
};

// Messages longer than this are dropped without a reply, and the page side refuses to post them:
// nothing the page legitimately sends comes near it, and it bounds what one message may make us
// allocate.
inline constexpr std::size_t maxMessageBytes = 1 << 20;

// Calls waiting their turn, and their messages' bytes, at most: a burst of 20,000 small calls
// fits; beyond, a call is refused at once rather than held in memory.
inline constexpr std::size_t maxWaitingCalls = 32768;
inline constexpr std::size_t maxWaitingBytes = std::size_t{64} << 20;

class BindingTable {
 public:
  void add(const std::string& name, BoundFunction function);
  // Shared so that a call keeps its function even if the table changes during the call.
  std::shared_ptr<const BoundFunction> find(const std::string& name) const;

 private:
  std::map<std::string, std::shared_ptr<const BoundFunction>> functions_;
};

// A call message taken apart: its id, the bound function it names and its params.
struct Call {
  std::int64_t id = 0;
  std::shared_ptr<const BoundFunction> function;
  Json params;
};

// Nothing when the message is not a JSON object with a safe-integer id and a bound method's name:
// such a message gets no reply.
std::optional<Call> parseCall(const BindingTable& table, std::string_view message);

// The id of a call message that is refused before it runs (it names no bound function, or comes
// from a document that may not call), so that its promise is answered; nothing when there is none.
std::optional<std::int64_t> callIdOf(std::string_view message);

// Runs the call; `reply` is called exactly once, perhaps later. A bound function that drops its
// continuation without calling it still gets its call a failure reply.
void run(Call call, std::function<void(Reply)> reply);

// Queues a call message to be parsed and run when its turn comes: what waits is its text alone,
// which the queue's byte limit counts (parsed, a message takes about ten times its text).
// `reply` gets the call's reply, once; `refuse` the message's call id, if it has one, and why a
// message that names no bound function is not run. Either runs when the call's turn has come.
// A refusal when the queue is full.
using Refuse = std::function<void(std::optional<std::int64_t> id, const std::string& why)>;
std::optional<Error> enqueue(CallQueue& queue, std::shared_ptr<const BindingTable> table, SecretText message,
                             std::function<void(Reply)> reply, Refuse refuse);

// What the relay of the document that posted a call gets back: [token, id, status, JSON text of
// the outcome], as JSON text. Written by our own writer, since the outcome may carry a key.
SecretText relayDetail(std::string_view token, const Reply& reply);

// Parses and runs a call whose function answers at once (the fuzzer, unit tests): its reply, or
// nothing when there is no reply, or none yet.
std::optional<Reply> dispatchNow(const BindingTable& table, std::string_view message);

// JSON.stringify writes a lone UTF-16 surrogate as an escape that no JSON reader takes: each one
// becomes the escape of U+FFFD, the replacement character, as a decoder does with such text.
SecretText replaceLoneSurrogates(std::string_view message);

}  // namespace vtl::binding
