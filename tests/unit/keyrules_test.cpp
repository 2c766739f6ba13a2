#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "cmd/console/keystore.h"

namespace vtl {
namespace {

const std::string key64(64, 'a');

TEST(ValidKey, WholeInputMustBe64LowerHexDigits) {
  const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  struct Case {
    std::string input;
    bool valid;
    const char* what;
  };
  const Case cases[] = {
      {digits, true, "all sixteen digits"},
      {digits.substr(1), false, "63 characters"},
      {digits + "0", false, "65 characters"},
      {"A" + digits.substr(1), false, "an upper-case letter"},
      {digits.substr(1) + "g", false, "a letter past f"},
      {digits + "\n", false, "a trailing line feed"},
      {digits.substr(2) + "\r\n", false, "64 bytes ending in CR LF"},
      {"\xEF\xBB\xBF" + digits, false, "a byte-order mark"},
      {digits.substr(0, 32) + std::string(1, '\0') + digits.substr(33), false, "an embedded NUL"},
      {"", false, "empty"},
      {" " + digits.substr(1), false, "a blank"},
  };
  for (const auto& c : cases) EXPECT_EQ(validKey(c.input), c.valid) << c.what;
  static_assert(keyPattern.matches("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
}

class ScopedHome {
 public:
  explicit ScopedHome(const char* value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value) setenv("HOME", value, 1);
    else unsetenv("HOME");
  }
  ~ScopedHome() {
    if (saved_) setenv("HOME", saved_->c_str(), 1);
    else unsetenv("HOME");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(KeyFile, HostLabels) {
  ScopedHome home("/home/demo");
  const std::string folder = "/home/demo/Library/Application Support/VantrelConsole/";
  struct Case {
    const char* address;
    const char* label;
  };
  const Case cases[] = {
      {"https://192.0.2.10:443/console?app=1&t=1", "192.0.2.10"},
      {"https://Console.Vantrel.Example/console?app=1&t=1", "Console.Vantrel.Example"},
      {"https://host.example:/console", "host.example"},
      {"https://[2001:db8::5]:443/console", "2001:db8::5"},
      {"https://[2001:db8::5]/console", "2001:db8::5"},
      {"https://user:secret@host.example:8443/console", "host.example"},
      {"https://ex%41mple.com/console", "exAmple.com"},
      {"https:///console", "serveur"},
      {"https://:8443/console", "serveur"},
      {"https://host.example:84x3/console", "serveur"},
      {"https://[2001:db8::zz]/console", "serveur"},
      {"https://a%2F..%2F..%2Fb/console", "serveur"},
      {"https://a%00b/console", "serveur"},
      {"", "serveur"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keyFile(c.address), folder + "touchid-" + c.label + ".key") << c.address;
}

TEST(KeyFile, HomeIsJoinedAndCleaned) {
  const char* address = "https://h.example:8443/console?app=1&t=1";
  struct Case {
    const char* home;
    const char* path;
  };
  const Case cases[] = {
      {"/home/demo", "/home/demo/Library/Application Support/VantrelConsole/touchid-h.example.key"},
      {"/home/demo/", "/home/demo/Library/Application Support/VantrelConsole/touchid-h.example.key"},
      {"/home//demo/./x/..", "/home/demo/Library/Application Support/VantrelConsole/touchid-h.example.key"},
      {"/..", "/Library/Application Support/VantrelConsole/touchid-h.example.key"},
  };
  for (const auto& c : cases) {
    ScopedHome home(c.home);
    EXPECT_EQ(keyFile(address), c.path) << c.home;
  }
}

// Without HOME, or with an empty one, the account's own home folder: never a path relative to the
// folder the console was started from, where anyone may have left a key file.
TEST(KeyFile, WithoutHomeTheAccountsFolder) {
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  const std::string expected =
      joinPath({account->pw_dir, "Library/Application Support/VantrelConsole/touchid-h.example.key"});
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    ScopedHome scoped(home);
    EXPECT_EQ(keyFile("https://h.example:8443/console?app=1&t=1"), expected) << (home ? "empty" : "unset");
  }
}

TEST(KeyFile, OneKeyPerHostWhateverThePort) {
  ScopedHome home("/home/demo");
  EXPECT_EQ(keyFile("https://h.example:8443/console?app=1&t=1"),
            keyFile("https://h.example/console?app=1&t=2"));
  EXPECT_NE(keyFile("https://a.example/console"), keyFile("https://b.example/console"));
}

}  // namespace
}  // namespace vtl
