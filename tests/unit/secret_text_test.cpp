// Text that may hold a key leaves nothing of it where it lived once it is gone: neither in the
// heap buffers it owned nor in the object's own small-string buffer, where a text that grew past
// it (the JSON reader's token buffer, one character at a time) leaves its first characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>

#include "platform/base/secret_text.h"

namespace vtl {
namespace {

TEST(SecretText, NothingIsLeftInsideTheObjectOnceItGoes) {
  struct Case {
    const char* what;
    std::function<void(SecretText&)> use;
  };
  const Case cases[] = {
      {"short", [](SecretText& text) { text.append(12, 'k'); }},
      {"grown one character at a time past the small-string size",
       [](SecretText& text) {
         for (int i = 0; i < 64; ++i) text.push_back('k');
       }},
      {"short, then moved away", [](SecretText& text) {
         text.append(12, 'k');
         const SecretText moved(std::move(text));
       }},
  };
  for (const auto& c : cases) {
    alignas(SecretText) unsigned char storage[sizeof(SecretText)];
    auto* text = new (storage) SecretText;
    c.use(*text);
    text->~SecretText();
    const unsigned char run[] = {'k', 'k', 'k', 'k'};
    EXPECT_EQ(std::search(storage, storage + sizeof storage, run, run + sizeof run), storage + sizeof storage)
        << c.what;
  }
}

}  // namespace
}  // namespace vtl
