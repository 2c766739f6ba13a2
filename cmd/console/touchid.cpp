#include "cmd/console/touchid.h"

#include <cstring>
#include <memory>

#include "cmd/console/address.h"
#include "platform/origin.h"
#include "cmd/console/keystore.h"
#include "cmd/console/native.h"
#include "platform/windowhost.h"

namespace vtl {

bool touchAuth(const std::string& reason) {
  // The platform side gets a C string of its own, released whatever the check does.
  std::unique_ptr<char[]> copy(new char[reason.size() + 1]);
  std::memcpy(copy.get(), reason.c_str(), reason.size() + 1);
  return la_auth(copy.get()) == 1;
}

std::string touchState(const std::string& keyPath) {
  if (la_available() != 1) return "none";
  return readKey(keyPath) ? "on" : "off";
}

std::pair<bool, std::optional<binding::Error>> touchSave(const std::string& keyPath,
                                                          const std::string& key) {
  if (!validKey(key)) return {false, binding::Error{invalidKeyMessage}};
  if (!touchAuth(saveReason)) return {false, std::nullopt};
  if (auto failure = storeKey(keyPath, key)) return {false, binding::Error{failure->message}};
  return {true, std::nullopt};
}

std::string touchKey(const std::string& keyPath) {
  auto key = readKey(keyPath);
  if (!key) return "";
  if (!touchAuth(loginReason)) return "";
  return *key;
}

bool touchForget(const std::string& keyPath) { return removeKey(keyPath); }

void bindTouchID(WindowHost& window, const std::string& consoleAddress) {
  const std::string keyPath = keyFile(consoleAddress);
  // These functions release a stored secret: only the console's own top-level documents get them.
  window.setBindingOrigin(originOf(consoleAddress));
  window.bind("vtlTouchState", binding::bind([keyPath] { return touchState(keyPath); }));
  window.bind("vtlTouchSave", binding::bind([keyPath](std::string key) {
                return touchSave(keyPath, key);
              }));
  window.bind("vtlTouchKey", binding::bind([keyPath] { return touchKey(keyPath); }));
  window.bind("vtlTouchForget", binding::bind([keyPath] { return touchForget(keyPath); }));
}

}  // namespace vtl
