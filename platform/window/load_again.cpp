/*
 * Judges an ended web process by its time since commit: after five seconds or more, only the
 * budget delays reloading.
 */
#include "platform/window/load_again.h"

namespace vtl {

std::optional<LoadAgain::Decision> LoadAgain::ended(Clock::time_point now) {
  if (committed_ && now - *committed_ >= settle) {
    earlyEnds_ = 0;
    return Decision{budget_.delayAt(now), false};
  }
  if (++earlyEnds_ > earlyTries) return std::nullopt;
  return Decision{budget_.delayAt(now), true};
}

}  // namespace vtl
