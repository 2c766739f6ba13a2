// The web origin of a frame given as its parts (scheme, host, port), written the way originOf
// writes an address's origin, so that the native origin lock compares like with like.
#pragma once

#include <string>
#include <string_view>

namespace vtl {

// "scheme://host[:port]", lower case; an IPv6 host in brackets; port 0 or the scheme's default
// port left out. Empty when the scheme or the host is empty.
std::string originFromParts(std::string_view scheme, std::string_view host, long port);

// True when the bundle path names an application bundle (it ends in ".app"). A program started
// outside one has to make itself a regular foreground application.
bool isAppBundlePath(std::string_view bundlePath);

}  // namespace vtl
