// Strings written as JSON by our own writer: what a JSON reader gives back is the text itself,
// and text that is not UTF-8 is refused rather than written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/calls/json_text.h"

namespace vtl::binding {
namespace {

TEST(JsonText, ReadsBackAsTheText) {
  const std::string texts[] = {
      "",
      "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      "clé invalide — « guillemets »",
      "quote \" backslash \\ slash /",
      std::string("controls \b\f\n\r\t \x01 \x1f and NUL ") + '\0' + " end",
      "four bytes \xF0\x9F\x94\x91 and U+2028 \xE2\x80\xA8",
  };
  for (const auto& text : texts) {
    const auto json = jsonString(text);
    ASSERT_TRUE(json.has_value()) << text;
    EXPECT_EQ(nlohmann::json::parse(json->begin(), json->end()).get<std::string>(), text) << *json;
  }
}

TEST(JsonText, RefusesWhatIsNotUtf8) {
  const char* texts[] = {
      "\xFF", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
      "ok then \xE2\x82", "\x80",
  };
  for (const char* text : texts) EXPECT_FALSE(jsonString(text).has_value()) << testing::PrintToString(text);
}

}  // namespace
}  // namespace vtl::binding
