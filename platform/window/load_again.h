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
  // How long a committed page's process must live to count as having drawn it: a GPU path that
  // fails does so at the first frame, which some engine versions make after the commit and even
  // after the load event.
  static constexpr std::chrono::seconds settle{5};

  struct Decision {
    Clock::duration delay;  // until the load may happen
    bool beforeDrawn;       // the ended process never drew its page
  };

  // A web process began to load a document (the first one, or a load again).
  void loadStarted() { committed_.reset(); }
  // The load that the process began was committed at `at`.
  void committed(Clock::time_point at) { committed_ = at; }
  // The page's web process ended at `now`: when to load again, or nothing for never.
  std::optional<Decision> ended(Clock::time_point now);
  // The load again happened at `at`.
  void spend(Clock::time_point at) { budget_.spend(at); }

 private:
  static constexpr int earlyTries = 1;
  ReloadBudget budget_;
  std::optional<Clock::time_point> committed_;
  int earlyEnds_ = 0;  // processes in a row that ended before their page was drawn
};

}  // namespace vtl
