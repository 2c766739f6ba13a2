#include "platform/calls/page_scripts.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/calls/dispatcher.h"
#include "platform/calls/page_scripts_embedded.h"

namespace vtl::pagescripts {
namespace {

// A value for script, as a JSON literal; text that is not UTF-8 is replaced, never thrown on.
std::string literal(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Replaces every whole-word placeholder in a script's source.
std::string withValue(std::string source, std::string_view placeholder, const std::string& value) {
  for (auto at = source.find(placeholder); at != std::string::npos;
       at = source.find(placeholder, at + value.size()))
    source.replace(at, placeholder.size(), value);
  return source;
}

}  // namespace

std::string channel() { return embedded::channel; }

std::string relay(const std::string& origin) {
  std::string script = withValue(embedded::relay, "VTL_ORIGIN", literal(origin));
  return withValue(std::move(script), "VTL_MAX_BYTES", std::to_string(binding::maxMessageBytes));
}

std::string boundFunction(const std::string& name, const std::string& origin) {
  std::string script = withValue(embedded::bound_function, "VTL_ORIGIN", literal(origin));
  script = withValue(std::move(script), "VTL_NAME", literal(name));
  return withValue(std::move(script), "VTL_MAX_BYTES", std::to_string(binding::maxMessageBytes));
}

std::string deliver(const std::string& replyJson) { return "vantrelDeliver(" + replyJson + ");"; }

}  // namespace vtl::pagescripts
