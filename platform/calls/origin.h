// The web origin of an address, as the page's location.origin writes it: the call channel is
// locked to the console's origin on both the page side and the native side.
#pragma once

#include <string>
#include <string_view>

namespace vtl {

// "scheme://host[:port]", lower case, default port left out. Empty when it does not parse.
std::string originOf(std::string_view address);

}  // namespace vtl
