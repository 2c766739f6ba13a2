// JSON text for strings that may hold a key, written straight into a buffer that wipes itself:
// the JSON library's writer copies every string through a stack buffer of its own, which nobody
// wipes, so a key it wrote would stay behind in dead stack.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/secret_text.h"

namespace vtl::binding {

// `text` as a JSON string, quoted and escaped as JSON.parse reads it; nothing when `text` is not
// valid UTF-8.
std::optional<SecretText> jsonString(std::string_view text);

}  // namespace vtl::binding
