// The steps of a Secret Service operation: a call to the service, which must reply within a few
// seconds, and an unlock, whose prompt waits for the person as long as the person takes.
#pragma once

#include <libsecret/secret.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/glib_ptr.h"
#include "platform/secret_text.h"

namespace vtl::secretsteps {

using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;
using Replied = std::function<void(GObject* source, GAsyncResult* result)>;

// One call to the service: `replied` gets its reply, or, when none comes within the limit, the
// call is cancelled and `timedOut` runs instead. Exactly one of the two runs, on the main thread.
void limited(const Start& start, Replied replied, std::function<void()> timedOut);

// Asks the service to unlock the objects (items or collections) at `paths`. The Unlock call is
// limited; the prompt it may open is the person's and is never cancelled by us. `done` runs once
// the service and then the person have answered (unlocked or not), or at the call's limit.
void unlock(SecretService* service, const std::vector<std::string>& paths, std::function<void()> done);

// The session's service (libsecret's shared one, its session open); nothing when the service
// refused or did not reply in time.
void service(std::function<void(GObjectPtr<SecretService>)> done);

struct Paths {
  std::vector<std::string> unlocked;
  std::vector<std::string> locked;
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

using Items = std::vector<GObjectPtr<SecretItem>>;

// The items filed under `attributes` (the first alone unless SECRET_SEARCH_ALL), locked ones
// included and never unlocked; nothing when the service refused or did not reply in time.
void search(GHashTable* attributes, const SecretSchema* schema, SecretSearchFlags flags,
            std::function<void(std::optional<Items>)> done);

}  // namespace vtl::secretsteps
