// The prompts of the Secret Service: an unlock, a new item, a new keyring or a deletion that the
// service asks the person about. A prompt is the person's: it waits as long as the person takes,
// within one generous bound, and ends at once when the service that showed it leaves the bus, or
// when the page whose operation it is for has gone.
#pragma once

#include <libsecret/secret.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "platform/keys/secret_steps.h"

namespace vtl::secretsteps {

// Against a provider that never completes a prompt (its window closed by other means, say): the
// prompt is dismissed after this long, and counts as cancelled.
inline constexpr guint personLimitSeconds = 5 * 60;

enum class PromptEnd {
  Completed,  // the service completed it, dismissed or not
  Cancelled,  // nobody answered within the bound, the service would not show it, or the
              // operation it was for was abandoned
  Gone,       // the service left the bus, or was replaced, while it showed
};

// When an operation was asked for, as its prompts carry it: operations asked for before the last
// abandonAsked() are abandoned, and none of their prompts waits for the person.
using Asked = std::uint64_t;
Asked askedNow();

// The operations asked for so far are abandoned (the page that asked has gone): each prompt of
// theirs that shows is dismissed now, and ends as cancelled, as if the person had cancelled it;
// one that they would show later is dismissed before it shows. Nothing else of theirs is cut
// short: their steps that need nobody go on to their end.
void abandonAsked();

struct PromptOutcome {
  PromptEnd end = PromptEnd::Cancelled;
  bool dismissed = true;
  GVariantPtr result;  // what the service completed it with, when it did
};

// Shows the prompt at `path`, for an operation asked for at `asked`, and waits for the person.
void prompt(SecretService* service, const std::string& path, Asked asked,
            std::function<void(PromptOutcome)> done);

// What a call that may need the person (Unlock, CreateItem, CreateCollection, an item's Delete)
// came to. Its prompt, if the service returned one, has ended by then.
struct PromptedAnswer {
  Answer answer;          // the call's own reply, or the service's error, or neither
  bool prompted = false;  // the service showed a prompt
  PromptOutcome outcome;  // how that prompt ended
};

// Calls a method whose reply ends with a prompt's path, and waits for the person when that path
// names a prompt. The call itself is limited; its prompt is the person's.
void callWithPrompt(SecretService* service, const std::string& path, const char* interface, const char* method,
                    GVariant* parameters, const GVariantType* replyType, Asked asked,
                    std::function<void(PromptedAnswer)> done);

enum class UnlockEnd { Unlocked, Locked, Gone };

// Asks the service to unlock the objects at `paths` (collections or items, by `interface`), the
// person answering its prompt. What decides is whether they are unlocked afterwards, as the
// prompt's result or their Locked property says, not whether the person dismissed the prompt.
void unlock(SecretService* service, const std::vector<std::string>& paths, const char* interface, Asked asked,
            std::function<void(UnlockEnd)> done);

}  // namespace vtl::secretsteps
