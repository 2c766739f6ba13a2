#include "platform/dispatcher.h"

namespace vtl::binding {
namespace {

// Sequence numbers come from the page's counter; beyond 2^53 JavaScript numbers lose integers.
constexpr std::int64_t maxSafeInteger = (std::int64_t{1} << 53) - 1;

std::optional<std::int64_t> callId(const nlohmann::json& message) {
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

}  // namespace

void BindingTable::add(const std::string& name, BoundFunction function) {
  functions_[name] = std::make_shared<const BoundFunction>(std::move(function));
}

std::shared_ptr<const BoundFunction> BindingTable::find(const std::string& name) const {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : it->second;
}

std::optional<Reply> dispatch(const BindingTable& table, std::string_view text) {
  if (text.size() > maxMessageBytes) return std::nullopt;
  const auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;

  auto id = callId(message);
  if (!id) return std::nullopt;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return std::nullopt;
  auto function = table.find(method->get<std::string>());
  if (!function) return std::nullopt;

  static const nlohmann::json missing;  // null: fails the array check like any non-array
  auto params = message.find("params");
  Outcome outcome;
  try {
    outcome = (*function)(params == message.end() ? missing : *params);
  } catch (const std::exception& e) {
    // Nothing may escape into the web engine's callbacks; the call still gets its one reply.
    outcome = failure(e.what());
  }
  return Reply{*id, outcome.ok ? 0 : -1, std::move(outcome.json)};
}

}  // namespace vtl::binding
