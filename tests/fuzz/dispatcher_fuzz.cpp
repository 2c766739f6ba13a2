// libFuzzer target: any text that reaches the page's call channel gets one reply or none,
// never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/calls/dispatcher.h"

namespace {

const vtl::binding::BindingTable& table() {
  static const auto bindings = [] {
    vtl::binding::BindingTable t;
    t.add("vtlTouchState", vtl::binding::bind([] { return std::string("off"); }));
    t.add("vtlTouchSave", vtl::binding::bind([](std::string key)
                                                 -> std::pair<bool, std::optional<vtl::binding::Error>> {
      return {key.size() == 64, std::nullopt};
    }));
    t.add("vtlTouchForget", vtl::binding::bind([] { return false; }));
    return t;
  }();
  return bindings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto reply = vtl::binding::dispatchNow(table(), std::string_view(reinterpret_cast<const char*>(data), size));
  if (reply && reply->json.empty()) __builtin_trap();  // a reply always carries JSON text
  return 0;
}
