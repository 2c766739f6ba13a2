// The console's name towards the desktop: its desktop entry, icon, window class and bus name.
// data/ and the install rules use the same name.
#pragma once

namespace vtl {
constexpr const char* applicationId = "org.vantrel.Console";
}  // namespace vtl
