// For tests that drive the key store directly: its operations answer later, on the main loop, and
// these wait for the answer; and the locked login keyring that a fingerprint or automatic login
// leaves. Keys are secrets even in tests: compare them, never print them.
#pragma once

#include <gio/gio.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "cmd/console/keystore.h"
#include "platform/base/main_turn.h"

namespace vtl::test {

inline bool holds(const std::optional<SecretText>& actual, const SecretText& expected) {
  return actual.has_value() && *actual == expected;
}

inline SecretText makeKey(char digit) { return SecretText(64, digit); }

// Bounded well past the store's own limits and a prompt that the test answers after some seconds.
template <typename Result, typename Start>
Result await(Start start) {
  std::optional<Result> result;
  start([&result](Result value) { result = std::move(value); });
  if (!turnMainContextUntil([&] { return result.has_value(); }, 40000)) std::abort();
  return std::move(*result);
}

inline std::optional<SecretText> readKey(const std::string& path) {
  return await<std::optional<SecretText>>([&](auto done) { vtl::readKey(path, done); });
}
// (stored, might ask)
inline std::pair<bool, bool> peekKey(const std::string& path) {
  return await<std::pair<bool, bool>>([&](auto done) {
    vtl::peekKey(path, [done](bool stored, bool mightAsk) { done({stored, mightAsk}); });
  });
}
inline std::optional<Error> storeKey(const std::string& path, const SecretText& key) {
  return await<std::optional<Error>>([&](auto done) { vtl::storeKey(path, key, done); });
}
inline bool removeKey(const std::string& path) {
  return await<bool>([&](auto done) { vtl::removeKey(path, done); });
}

// Locks the session's login collection, as the Secret Service's own Lock call does.
inline bool lockLoginCollection() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
      "Lock", g_variant_new_parsed("([objectpath '/org/freedesktop/secrets/collection/login'],)"),
      nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
  if (result) g_variant_unref(result);
  g_object_unref(bus);
  return result != nullptr;
}

}  // namespace vtl::test
