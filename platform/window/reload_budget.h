// How often the console page may be loaded again after its web process ended: at most a few
// times in any minute, so that a page that ends its process again at once is not reloaded in a
// tight loop. Portable, so that both window hosts keep the same rule.
#pragma once

#include <chrono>
#include <deque>

namespace vtl {

class ReloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int reloads = 3;
  static constexpr std::chrono::seconds window{60};

  // How long a reload asked for at `now` must wait: zero when one is left in the last minute,
  // else until the oldest of the last three is a minute old.
  Clock::duration delayAt(Clock::time_point now) const;
  // A reload happened at `at`.
  void spend(Clock::time_point at);

 private:
  std::deque<Clock::time_point> recent_;  // the last reloads, oldest first
};

}  // namespace vtl
