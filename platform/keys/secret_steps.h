// The steps of a Secret Service operation: calls to the service, each of which must be answered
// within a few seconds, on the session's service, made afresh when the service has been replaced.
// The prompts that a call may return are the person's: see secret_prompt.h.
#pragma once

#include <libsecret/secret.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/base/secret_text.h"

namespace vtl::secretsteps {

inline constexpr const char* servicePath = "/org/freedesktop/secrets";
inline constexpr const char* serviceInterface = "org.freedesktop.Secret.Service";
inline constexpr const char* collectionInterface = "org.freedesktop.Secret.Collection";
inline constexpr const char* itemInterface = "org.freedesktop.Secret.Item";
inline constexpr const char* promptInterface = "org.freedesktop.Secret.Prompt";
// The path of no object: no prompt to show, no collection behind an alias.
inline constexpr const char* noObject = "/";

using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;
using Replied = std::function<void(GObject* source, GAsyncResult* result)>;

// One call to the service: `replied` gets its reply, or, when none comes within the limit, the
// call is cancelled and `timedOut` runs instead. Exactly one of the two runs, on the main thread.
void limited(const Start& start, Replied replied, std::function<void()> timedOut);

// The session's service (libsecret's shared one, its session open); nothing when the service
// refused or did not reply in time. A session belongs to the service that opened it: once that
// service has left the bus or been replaced, a new one is made, with a session of its own.
void service(std::function<void(GObjectPtr<SecretService>)> done);

// What a method call came to: its reply, or the service's error, or neither (no reply in time).
struct Answer {
  GVariantPtr reply;
  GErrorPtr error;
};

// A method of one of the service's objects, limited as any call to the service.
void call(SecretService* service, const std::string& path, const char* interface, const char* method,
          GVariant* parameters, const GVariantType* replyType, std::function<void(Answer)> done);

// Whether the object at `path` (a collection or an item, by `interface`) is locked now; a service
// that does not say counts as locked.
void isLocked(SecretService* service, const std::string& path, const char* interface,
              std::function<void(bool locked)> done);

// The object path of the collection behind an alias ("default"), or "" when there is none; nothing
// when the service refused or did not reply in time.
void readAlias(SecretService* service, const char* alias,
               std::function<void(std::optional<std::string> collection)> done);

struct Paths {
  std::vector<std::string> unlocked;
  std::vector<std::string> locked;
  bool empty() const { return unlocked.empty() && locked.empty(); }
};

// The object paths of the items filed under `attributes`: one SearchItems call, and no proxy made
// for them; nothing when the service refused or did not reply in time.
void searchPaths(SecretService* service, GHashTable* attributes, const SecretSchema* schema,
                 std::function<void(std::optional<Paths>)> done);

// The text secret of the unlocked item at `path`: one GetSecret call through the service's session,
// decoded here, and nothing kept once `done` has it; nothing when the service refused, did not
// reply in time, or the secret is not text.
void readSecret(SecretService* service, const std::string& path,
                std::function<void(std::optional<SecretText>)> done);

// True when `item` is an item of the collection at `collection`.
bool inCollection(const std::string& item, const std::string& collection);

}  // namespace vtl::secretsteps
