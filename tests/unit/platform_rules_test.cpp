#include <gtest/gtest.h>

#include "platform/calls/dialog_rules.h"
#include "platform/calls/origin.h"
#include "platform/calls/origin_parts.h"

namespace vtl {
namespace {

TEST(DialogRules, OnlyEnvoyerSendsFiles) {
  const struct { long response; bool sends; } cases[] = {
      {1, true}, {0, false}, {-1000, false}, {1000, false}, {2, false}};
  for (const auto& c : cases) EXPECT_EQ(dialogs::sendsFiles(c.response), c.sends) << c.response;
}

TEST(DialogRules, OnlyTheFirstButtonConfirms) {
  const struct { long response; bool yes; } cases[] = {
      {1000, true}, {1001, false}, {1, false}, {0, false}, {-1000, false}, {1002, false}};
  for (const auto& c : cases) EXPECT_EQ(dialogs::confirmed(c.response), c.yes) << c.response;
}

TEST(OriginParts, WrittenAsOriginOfWritesTheAddress) {
  const struct {
    const char* scheme; const char* host; long port; const char* address;
  } cases[] = {
      {"https", "console.vantrel.example", 0, "https://console.vantrel.example/console?app=1&t=1"},
      {"https", "Console.Vantrel.Example", 443, "https://console.vantrel.example:443/x"},
      {"HTTPS", "localhost", 8443, "https://localhost:8443/console"},
      {"https", "192.0.2.10", 9443, "https://192.0.2.10:9443/"},
      {"https", "::1", 8443, "https://[::1]:8443/console"},
      {"https", "[::1]", 0, "https://[::1]/"},
      {"http", "example.com", 80, "http://example.com:80/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(originFromParts(c.scheme, c.host, c.port), originOf(c.address)) << c.address;
    EXPECT_FALSE(originFromParts(c.scheme, c.host, c.port).empty());
  }
}

TEST(OriginParts, DifferentPortOrHostIsAnotherOrigin) {
  EXPECT_NE(originFromParts("https", "localhost", 8444), originOf("https://localhost:8443/"));
  EXPECT_NE(originFromParts("http", "localhost", 8443), originOf("https://localhost:8443/"));
  EXPECT_NE(originFromParts("https", "evil.example", 0), originOf("https://console.example/"));
  EXPECT_EQ(originFromParts("", "localhost", 0), "");
  EXPECT_EQ(originFromParts("https", "", 0), "");
}

TEST(AppBundle, OnlyAPathEndingInDotAppIsABundle) {
  const struct { const char* path; bool bundle; } cases[] = {
      {"/Applications/Vantrel Console.app", true},
      {"/Users/demo/build/vantrel-console.app", true},
      {"/Users/demo/build", false},
      {"/usr/local/bin", false},
      {"/Applications/Vantrel.app/Contents/MacOS", false},
      {"/Users/demo/app", false},
      {".app", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAppBundlePath(c.path), c.bundle) << c.path;
}

}  // namespace
}  // namespace vtl
