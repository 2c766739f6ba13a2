/*
 * Pins, through tables of inputs and exact results, how the console's address is built from a base
 * and a clock value, and how an origin is taken from an address.
 */
#include <gtest/gtest.h>

#include "cmd/console/address.h"
#include "platform/calls/origin.h"

namespace vtl {
namespace {

TEST(ConsoleAddress, TrailingSlashesPortsAndClock) {
  struct Case {
    const char* base;
    std::int64_t seconds;
    const char* expected;
  };
  const Case cases[] = {
      {"https://console.vantrel.example", 1700000000,
       "https://console.vantrel.example/console?app=1&t=1700000000"},
      {"https://console.vantrel.example/", 5, "https://console.vantrel.example/console?app=1&t=5"},
      {"https://console.vantrel.example///", 5, "https://console.vantrel.example/console?app=1&t=5"},
      {"https://192.0.2.10:8443/", 0, "https://192.0.2.10:8443/console?app=1&t=0"},
      {"https://h.example/prefix/", 7, "https://h.example/prefix/console?app=1&t=7"},
      {"https://h.example", -86400, "https://h.example/console?app=1&t=-86400"},
  };
  for (const auto& c : cases) EXPECT_EQ(consoleAddress(c.base, c.seconds), c.expected) << c.base;
}

TEST(ConsoleAddress, OriginAsTheBrowserWritesIt) {
  struct Case {
    const char* address;
    const char* origin;
  };
  // Host letters become lower case, the default port 443 is dropped and 08443 becomes 8443. Port
  // 99999, above the possible 65535, gives an empty origin.
  const Case cases[] = {
      {"https://Console.Vantrel.EXAMPLE/console?app=1&t=1", "https://console.vantrel.example"},
      {"https://h.example:443/console", "https://h.example"},
      {"https://h.example:8443/console", "https://h.example:8443"},
      {"https://[2001:DB8::5]:9443/x", "https://[2001:db8::5]:9443"},
      {"https://127.0.0.1:08443/", "https://127.0.0.1:8443"},
      {"not an address", ""},
      {"https://h.example:99999/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(originOf(c.address), c.origin) << c.address;
}

}  // namespace
}  // namespace vtl
