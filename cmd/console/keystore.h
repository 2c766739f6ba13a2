// The per-server key at rest: what a valid key is, the key path that names one server's key,
// and reading, storing and removing it (credential store first, then a plain key file).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/error.h"
#include "platform/base/secret_text.h"

namespace vtl {

// "^[0-9a-f]{64}$" over the whole input, tested directly: a constant, ready before main runs.
struct KeyPattern {
  static constexpr const char* source = "^[0-9a-f]{64}$";
  static constexpr std::size_t length = 64;
  constexpr bool matches(std::string_view input) const {
    if (input.size() != length) return false;
    for (char c : input)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
  }
};
inline constexpr KeyPattern keyPattern{};

// Text or bytes: an embedded NUL, a line end or any other byte makes the key invalid.
bool validKey(std::string_view key);

// <home>/Library/Application Support/VantrelConsole/touchid-<host label>.key, cleaned lexically.
// Without a home folder the path is relative: it still names the store's entry, but no key file
// is read or removed there.
std::string keyFile(std::string_view consoleAddress);

// HOME when it is set and not empty, else the account's home folder; "" when there is none.
std::string homeFolder();

// The host label of a console address: host without port or brackets, or "serveur".
std::string hostLabel(std::string_view consoleAddress);

// Joins path elements after skipping empty leading ones, then cleans the result lexically.
std::string joinPath(std::initializer_list<std::string_view> elements);

// Each answers later, on the main thread, through `done`.
// The stored key: the store's entry when it is valid, else the key file's when it is; or nothing.
void readKey(const std::string& keyPath, std::function<void(std::optional<SecretText>)> done);
// Where the key path's store entry is, found without reading any secret or the key file, and
// without asking the person: what may run before it is known that the key is wanted at all.
struct KeyLocation;
using LocatedKey = std::shared_ptr<const KeyLocation>;
void locateKey(const std::string& keyPath, std::function<void(LocatedKey)> done);
// Whether a key is stored, as far as can be told without asking the person (an unlock prompt):
// the located entry's secret, else the key file's; `mightAsk` when only readKey(), which asks,
// can tell. The second form locates the entry first.
void peekKey(const LocatedKey& located, std::function<void(bool stored, bool mightAsk)> done);
void peekKey(const std::string& keyPath, std::function<void(bool stored, bool mightAsk)> done);
// A refused write carries the credential store's own description of why.
void storeKey(const std::string& keyPath, const SecretText& key,
              std::function<void(std::optional<Error>)> done);
// True when the entry or the key file was there and is now gone.
void removeKey(const std::string& keyPath, std::function<void(bool)> done);
// The page that asked for the operations under way has gone: what the credential store shows the
// person for them (a keyring's unlock prompt) is dismissed as a cancel, and each answers as after
// one. A write or removal under way is not cut short.
void abandonKeyPrompts();

}  // namespace vtl
