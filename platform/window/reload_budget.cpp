/*
 * Keeps a sliding window over the last three reload times.
 */
#include "platform/window/reload_budget.h"

namespace vtl {

ReloadBudget::Clock::duration ReloadBudget::delayAt(Clock::time_point now) const {
  if (recent_.size() < static_cast<std::size_t>(reloads)) return Clock::duration::zero();
  // With reloads at 0, 10 and 20 s, asking at 45 s gives 0 + 60 - 45 = 15 s.
  const auto allowed = recent_.front() + window;
  return allowed > now ? allowed - now : Clock::duration::zero();
}

void ReloadBudget::spend(Clock::time_point at) {
  recent_.push_back(at);
  while (recent_.size() > static_cast<std::size_t>(reloads)) recent_.pop_front();
}

}  // namespace vtl
