// Input for the JSON reader whose characters are of a type of our own, so that the reader's
// buffers for them (nlohmann's lexer keeps the raw text of each token, a key included, in a
// std::vector of the input's character type) wipe what they held before going back to the heap.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "platform/base/secret_text.h"

namespace vtl {

enum class WipedChar : char {};

}  // namespace vtl

namespace std {

template <>
struct char_traits<vtl::WipedChar> {
  using char_type = vtl::WipedChar;
  using int_type = int;
  static constexpr int_type to_int_type(char_type c) noexcept { return static_cast<unsigned char>(c); }
  static constexpr char_type to_char_type(int_type i) noexcept { return static_cast<char_type>(i); }
  static constexpr int_type eof() noexcept { return -1; }
  static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
  static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
  static constexpr bool lt(char_type a, char_type b) noexcept { return a < b; }
};

// Every buffer of these characters is wiped when freed (the reader's own included).
template <>
struct allocator<vtl::WipedChar> {
  using value_type = vtl::WipedChar;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using propagate_on_container_move_assignment = std::true_type;
  using is_always_equal = std::true_type;
  constexpr allocator() noexcept = default;
  template <typename U>
  constexpr allocator(const allocator<U>&) noexcept {}
  [[nodiscard]] value_type* allocate(std::size_t n) {
    return static_cast<value_type*>(::operator new(n));
  }
  void deallocate(value_type* p, std::size_t n) noexcept {
    vtl::wipeMemory(p, n);
    ::operator delete(p);
  }
  friend constexpr bool operator==(const allocator&, const allocator&) noexcept { return true; }
};

}  // namespace std

namespace vtl {

// The message's characters, ready for the reader (Json::parse(first, last)).
using WipedInput = std::vector<WipedChar>;

inline WipedInput wipedInput(const SecretText& text) {
  WipedInput input(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) input[i] = static_cast<WipedChar>(text[i]);
  return input;
}

}  // namespace vtl
