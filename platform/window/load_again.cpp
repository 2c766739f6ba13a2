#include "platform/window/load_again.h"

namespace vtl {

std::optional<LoadAgain::Decision> LoadAgain::ended(Clock::time_point now) {
  if (drawn_) return Decision{budget_.delayAt(now), false};
  if (++earlyEnds_ > earlyTries) return std::nullopt;
  return Decision{budget_.delayAt(now), true};
}

}  // namespace vtl
