// The steps of a Secret Service operation: a call to the service, which must reply within a few
// seconds, and an unlock, whose prompt waits for the person as long as the person takes.
#pragma once

#include <libsecret/secret.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/glib_ptr.h"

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

using Items = std::vector<GObjectPtr<SecretItem>>;

// The items filed under `attributes` (the first alone unless SECRET_SEARCH_ALL), locked ones
// included and never unlocked; nothing when the service refused or did not reply in time.
void search(GHashTable* attributes, const SecretSchema* schema, SecretSearchFlags flags,
            std::function<void(std::optional<Items>)> done);

}  // namespace vtl::secretsteps
