// The native side of the page's call channel: one call message in, at most one reply out.
// Portable, so that it can be tested and fuzzed without a window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/binding.h"

namespace vtl::binding {

struct Reply {
  std::int64_t id = 0;
  int status = 0;    // 0 success, -1 failure
  std::string json;  // the value, or the failure's message, as JSON text
};

// Messages longer than this are dropped without a reply: nothing the page legitimately sends
// comes near it, and it bounds what one message may make us allocate.
inline constexpr std::size_t maxMessageBytes = 1 << 20;

class BindingTable {
 public:
  void add(const std::string& name, BoundFunction function);
  // Shared so that a call keeps its function even if the table changes during the call.
  std::shared_ptr<const BoundFunction> find(const std::string& name) const;

 private:
  std::map<std::string, std::shared_ptr<const BoundFunction>> functions_;
};

// Takes id, method and params from a call message and runs the bound function.
// No reply when the message is not a JSON object with an integer id and a bound method's name.
std::optional<Reply> dispatch(const BindingTable& table, std::string_view message);

}  // namespace vtl::binding
