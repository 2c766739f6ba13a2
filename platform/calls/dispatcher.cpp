#include "platform/calls/dispatcher.h"

#include <atomic>

#include "platform/calls/wiped_json_input.h"

namespace vtl::binding {
namespace {

// Sequence numbers come from the page's counter; beyond 2^53 JavaScript numbers lose integers.
constexpr std::int64_t maxSafeInteger = (std::int64_t{1} << 53) - 1;

std::optional<std::int64_t> callId(const Json& message) {
  auto id = message.find("id");
  if (id == message.end()) return std::nullopt;
  if (id->is_number_unsigned()) {
    auto value = id->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(maxSafeInteger)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (id->is_number_integer()) {
    auto value = id->get<std::int64_t>();
    if (value < -maxSafeInteger) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hexDigit(text[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Answers the call once; if the bound function lets go of its continuation without answering,
// the call fails rather than leaving the page's promise pending for good.
struct PendingReply {
  PendingReply(std::int64_t id, std::function<void(Reply)> reply) : id(id), reply(std::move(reply)) {}
  std::int64_t id;
  std::function<void(Reply)> reply;
  std::atomic<bool> answered{false};

  void answer(Outcome outcome) {
    if (answered.exchange(true)) return;
    reply(Reply{id, outcome.ok ? 0 : -1, std::move(outcome.json)});
  }
  ~PendingReply() {
    if (!answered.load()) answer(failure("the call ended without an answer"));
  }
};

}  // namespace

void BindingTable::add(const std::string& name, BoundFunction function) {
  functions_[name] = std::make_shared<const BoundFunction>(std::move(function));
}

std::shared_ptr<const BoundFunction> BindingTable::find(const std::string& name) const {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : it->second;
}

SecretText replaceLoneSurrogates(std::string_view text) {
  SecretText out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    const int unit = escapedUnit(text, i);
    if (unit < 0) {  // another escape: copied whole, so that "\\u" is never read as an escape
      out += text.substr(i, 2);
      i += 2;
      continue;
    }
    if (isHigh(unit) && isLow(escapedUnit(text, i + 6))) {
      out += text.substr(i, 12);  // a proper pair
      i += 12;
      continue;
    }
    if (isHigh(unit) || isLow(unit))
      out += "\\ufffd";
    else
      out += text.substr(i, 6);
    i += 6;
  }
  return out;
}

namespace {

Json readMessage(std::string_view text) {
  if (text.size() > maxMessageBytes) return Json();
  // The reader keeps each token's raw text (a key included) in buffers of the input's characters:
  // with ours, they are wiped when freed.
  const WipedInput input = wipedInput(replaceLoneSurrogates(text));
  return Json::parse(input.begin(), input.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace

std::optional<std::int64_t> callIdOf(std::string_view text) {
  const Json message = readMessage(text);
  return message.is_object() ? callId(message) : std::nullopt;
}

std::optional<Call> parseCall(const BindingTable& table, std::string_view text) {
  Json message = readMessage(text);
  if (!message.is_object()) return std::nullopt;

  auto id = callId(message);
  if (!id) return std::nullopt;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return std::nullopt;
  const auto& name = method->get_ref<const Json::string_t&>();
  auto function = table.find(std::string(name.begin(), name.end()));
  if (!function) return std::nullopt;

  auto params = message.find("params");
  // A call without params fails the array check like any other non-array.
  return Call{*id, std::move(function), params == message.end() ? Json() : std::move(*params)};
}

void run(Call call, std::function<void(Reply)> reply) {
  auto pending = std::make_shared<PendingReply>(call.id, std::move(reply));
  try {
    (*call.function)(call.params, [pending](Outcome outcome) { pending->answer(std::move(outcome)); });
  } catch (const std::exception& e) {
    // Nothing may escape into the web engine's callbacks; the call still gets its one reply.
    pending->answer(failure(e.what()));
  }
}

std::optional<Error> enqueue(CallQueue& queue, std::shared_ptr<const BindingTable> table, SecretText message,
                             std::function<void(Reply)> reply, Refuse refuse) {
  const std::size_t bytes = message.size();
  return queue.push(
      [table = std::move(table), message = std::move(message), reply = std::move(reply),
       refuse = std::move(refuse)](CallQueue::Finished finished) {
        auto call = parseCall(*table, message);
        if (!call) {
          refuse(callIdOf(message), "no such function");
          return finished();
        }
        run(std::move(*call), [reply, finished](Reply result) {
          reply(std::move(result));
          finished();
        });
      },
      bytes);
}

SecretText relayDetail(std::string_view token, const Reply& reply) {
  const auto quotedToken = jsonString(token);
  const auto quotedJson = jsonString(reply.json);
  if (!quotedToken || !quotedJson) {  // not UTF-8: the library's writer, replacing what is not
    const Json detail = {std::string(token), reply.id, reply.status, reply.json};
    return detail.dump(-1, ' ', true, Json::error_handler_t::replace);
  }
  const std::string numbers = "," + std::to_string(reply.id) + "," + std::to_string(reply.status) + ",";
  SecretText text;
  text.reserve(quotedToken->size() + numbers.size() + quotedJson->size() + 2);
  text += '[';
  text += *quotedToken;
  text += numbers;
  text += *quotedJson;
  text += ']';
  return text;
}

std::optional<Reply> dispatchNow(const BindingTable& table, std::string_view message) {
  auto call = parseCall(table, message);
  if (!call) return std::nullopt;
  std::optional<Reply> answer;
  run(std::move(*call), [&answer](Reply reply) { answer = std::move(reply); });
  return answer;
}

}  // namespace vtl::binding
