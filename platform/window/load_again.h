// Whether the console page is loaded again after its web process ended. A process that ended
// after its page was drawn is replaced a few times a minute at most; one that ended before (it
// could not start, or its drawing failed at once) gets one more try, then none.
#pragma once

#include <optional>

#include "platform/window/reload_budget.h"

namespace vtl {

class LoadAgain {
 public:
  using Clock = ReloadBudget::Clock;

  struct Decision {
    Clock::duration delay;  // until the load may happen
    bool beforeDrawn;       // the ended process never drew its page
  };

  // A web process began to load a document (the first one, or a load again).
  void loadStarted() { drawn_ = false; }
  // The load that the process began was committed: its page is drawn.
  void drawn() {
    drawn_ = true;
    earlyEnds_ = 0;
  }
  // The page's web process ended at `now`: when to load again, or nothing for never.
  std::optional<Decision> ended(Clock::time_point now);
  // The load again happened at `at`.
  void spend(Clock::time_point at) { budget_.spend(at); }

 private:
  static constexpr int earlyTries = 1;
  ReloadBudget budget_;
  bool drawn_ = false;
  int earlyEnds_ = 0;  // processes in a row that ended before their page was drawn
};

}  // namespace vtl
