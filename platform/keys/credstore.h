// The user's credential store: one secret per key path, found, put and erased. Every operation
// answers later, on the main thread, through its callback: within a few seconds when the store
// hangs, and once the person has answered when the store asks them (an unlock, a new keyring, a
// deletion to confirm), which has a generous bound of its own. On Linux the freedesktop Secret
// Service; on macOS the login keychain.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/secret_text.h"

namespace vtl::credstore {

// The secret filed under the key path; nothing when there is none or the store cannot be asked.
void find(const std::string& keyPath, std::function<void(std::optional<SecretText>)> done);

// Where the key path's entry is, as far as the store tells without reading any secret or asking
// the person: what may be asked before it is known that the secret will be wanted. Each store
// defines what it holds.
struct Location;
using Located = std::shared_ptr<const Location>;
void locate(const std::string& keyPath, std::function<void(Located)> done);

// What the store gives from a location without asking the person: the secret, if any, and whether
// asking (an unlock, a keychain's own prompt) might still give one, in which case find() is what
// asks.
struct Peek {
  std::optional<SecretText> secret;
  bool mightAsk = false;
};
void peek(const Located& entry, std::function<void(Peek)> done);

// Creates the key path's entry or replaces its secret; a refusal carries the store's own text.
void put(const std::string& keyPath, const SecretText& secret,
         std::function<void(std::optional<Error>)> done);

// True when an entry was there and is now gone.
void erase(const std::string& keyPath, std::function<void(bool)> done);

// The operations asked for so far are abandoned: the page that asked has gone, and nobody waits
// for their answers. What the store would have the person answer for them goes, as the person's
// cancel: a prompt showing is dismissed, one still to come is never shown. What needs nobody goes
// on to its end, so that a write or a deletion under way is never left half-done; each operation
// still answers, as after that cancel. Operations asked for afterwards are not affected. The
// keychain's dialogs are the system's and stay: there the operations are answered at once as
// failed, and those not started never reach the keychain.
void abandonPrompts();

}  // namespace vtl::credstore
