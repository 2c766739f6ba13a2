#include "platform/calls/json_text.h"

#include <algorithm>

namespace vtl::binding {
namespace {

// The length of the UTF-8 sequence that starts at `at`, or 0 when it is not a well-formed one
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t sequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = at + 2; i < at + length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// What `c` becomes inside a JSON string when it is not itself: "\n" and the like, or "\u00XX".
std::string_view shortEscape(char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return {};
  }
}

bool needsUnicodeEscape(char c) { return static_cast<unsigned char>(c) < 0x20 && shortEscape(c).empty(); }

}  // namespace

std::optional<SecretText> jsonString(std::string_view text) {
  // Measured first, so that the buffer is made once at its size: a buffer that grows leaves a
  // copy in each one it outgrows (wiped, but needlessly many).
  std::size_t length = 2;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t sequence = sequenceLength(text, i);
    if (sequence == 0) return std::nullopt;
    if (sequence == 1) length += needsUnicodeEscape(text[i]) ? 6 : std::max<std::size_t>(1, shortEscape(text[i]).size());
    else length += sequence;
    i += sequence;
  }
  SecretText json;
  json.reserve(length);
  json += '"';
  for (char c : text) {
    if (needsUnicodeEscape(c)) {
      static constexpr char digits[] = "0123456789abcdef";
      json += "\\u00";
      json += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
      json += digits[c & 0xF];
    } else if (const auto escape = shortEscape(c); !escape.empty()) {
      json += escape;
    } else {
      json += c;
    }
  }
  json += '"';
  return json;
}

}  // namespace vtl::binding
