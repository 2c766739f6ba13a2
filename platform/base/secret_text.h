// Text that may hold a key: every buffer it ever owned is wiped before it goes back to the heap,
// so that a key copy we drop does not linger in freed memory (or in a core file, see main).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>

namespace vtl {

// Zeroes memory in a way the compiler may not optimise away.
void wipeMemory(void* data, std::size_t size);

template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipeMemory(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

using SecretTextBase = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// The allocator wipes the heap buffers. A short text lives inside the object itself (the
// small-string buffer), and one that grew past it leaves its first characters there: the
// destructor wipes that buffer too.
class SecretText : public SecretTextBase {
 public:
  using SecretTextBase::SecretTextBase;
  using SecretTextBase::operator=;
  SecretText() = default;
  SecretText(const SecretText&) = default;
  SecretText(SecretText&&) noexcept = default;
  SecretText(const SecretTextBase& text) : SecretTextBase(text) {}
  SecretText(SecretTextBase&& text) noexcept : SecretTextBase(std::move(text)) {}
  SecretText& operator=(const SecretText&) = default;
  SecretText& operator=(SecretText&&) noexcept = default;
  ~SecretText() {
    clear();
    shrink_to_fit();  // a heap buffer goes back, wiped; the text is inside the object again
    wipeMemory(data(), capacity() + 1);
  }
};

}  // namespace vtl
