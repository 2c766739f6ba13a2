// For tests that drive the key store directly: its operations answer later, on the main loop, and
// these wait for the answer; the locked login keyring that a fingerprint or automatic login
// leaves, and items filed by another program. Keys are secrets even in tests: compare them, never
// print them.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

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

inline GDBusConnection* sessionBus() { return g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr); }

// A call to the session bus from the test itself (waiting is fine here); nullptr after an error.
inline GVariant* ask(const char* destination, const std::string& path, const char* interface,
                     const char* method, GVariant* parameters) {
  GDBusConnection* bus = sessionBus();
  GVariant* reply = g_dbus_connection_call_sync(bus, destination, path.c_str(), interface, method, parameters,
                                                nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

inline GVariant* keyAttributes(const std::string& keyPath) {
  return g_variant_new_parsed("{'path': %s, 'xdg:schema': 'org.vantrel.Console.Key'}", keyPath.c_str());
}

// Files an item for the key path in a collection, as another program would, through a plain session.
inline void storeIn(const std::string& collection, const std::string& keyPath, const std::string& key) {
  GVariant* session = ask("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                          "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")));
  ASSERT_NE(session, nullptr);
  const gchar* sessionPath = nullptr;
  g_variant_get(session, "(v&o)", nullptr, &sessionPath);
  GVariant* properties = g_variant_new_parsed("{'org.freedesktop.Secret.Item.Label': <'test'>,"
                                              " 'org.freedesktop.Secret.Item.Attributes': <%@a{ss}>}",
                                              keyAttributes(keyPath));
  GVariant* secret = g_variant_new("(o@ay@ays)", sessionPath, g_variant_new_bytestring(""),
                                   g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, key.data(), key.size(), 1),
                                   "text/plain");
  GVariant* created = ask("org.freedesktop.secrets", collection, "org.freedesktop.Secret.Collection", "CreateItem",
                          g_variant_new("(@a{sv}@(oayays)b)", properties, secret, TRUE));
  EXPECT_NE(created, nullptr);
  if (created) g_variant_unref(created);
  g_variant_unref(session);
}

}  // namespace vtl::test
