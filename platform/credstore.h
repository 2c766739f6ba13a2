// The user's credential store: one secret per key path, found, put and erased.
// On Linux the freedesktop Secret Service; on macOS the login keychain.
#pragma once

#include <optional>
#include <string>

namespace vtl::credstore {

struct Failure {
  std::string message;  // the store's own description of why it refused
};

// The secret filed under the key path; nothing when there is none or the store cannot be asked.
std::optional<std::string> find(const std::string& keyPath);

// Creates the key path's entry or replaces its secret.
std::optional<Failure> put(const std::string& keyPath, const std::string& secret);

// True when an entry was there and is now gone.
bool erase(const std::string& keyPath);

}  // namespace vtl::credstore
