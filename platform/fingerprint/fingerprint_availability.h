// Whether a fingerprint check can be made now, asked of fprintd at every call: it exits when idle
// and the bus starts it again, so nothing it said earlier still holds. Main thread only.
#pragma once

#include <functional>

namespace vtl::fingerprint {

// Answers once, on the main thread and never before returning to the main loop: true when fprintd
// (started by the bus if it is not running) has a default reader and the user an enrolled finger.
// Waits for no one: a fprintd that does not answer within a short deadline means no.
void askAvailability(std::function<void(bool available)> answer);

}  // namespace vtl::fingerprint
