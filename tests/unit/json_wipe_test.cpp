// Every heap buffer freed while a call message is read and answered is scanned for the key the
// message carried: none may still hold it. A program of its own, since it replaces the global
// operator new and delete to see each buffer as it goes back to the heap.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/calls/binding.h"
#include "platform/calls/dispatcher.h"

namespace {

const char* watched = nullptr;  // the key looked for, while a case runs
int leftovers = 0;

void scan(void* p, std::size_t n) {
  if (watched && p && memmem(p, n, watched, std::strlen(watched))) ++leftovers;
}

// Every form the program may call is replaced, so that no buffer comes from the sanitizer's
// allocator and goes back to ours, or the reverse (GoogleTest allocates with the nothrow form on
// some releases).
void* allocate(std::size_t n, std::size_t alignment = 0) {
  if (n == 0) n = 1;
  if (alignment > alignof(std::max_align_t)) {
    return std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
  }
  return std::malloc(n);
}
void release(void* p) noexcept {
  if (p) scan(p, malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = allocate(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

namespace vtl {
namespace {

TEST(JsonWipe, NoFreedBufferHoldsTheKeyOfACall) {
  const SecretText key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  binding::BindingTable table;
  table.add("vtlTouchSave", binding::bind([](binding::Done<bool> done, SecretText) { done(true); }));
  table.add("vtlTouchKey", binding::bind([&key](binding::Done<SecretText> done) { done(key); }));
  const SecretText messages[] = {
      R"({"id":1,"method":"vtlTouchSave","params":[")" + key + R"("]})",
      R"({"id":2,"method":"vtlTouchKey","params":[]})",
  };
  for (const auto& message : messages) {
    watched = key.c_str();
    leftovers = 0;
    auto reply = binding::dispatchNow(table, message);
    ASSERT_TRUE(reply.has_value());
    reply.reset();
    watched = nullptr;
    EXPECT_EQ(leftovers, 0) << message.substr(0, 30);
  }
}

}  // namespace
}  // namespace vtl
