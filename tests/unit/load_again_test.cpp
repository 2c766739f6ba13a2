#include <gtest/gtest.h>

#include "platform/window/load_again.h"

namespace vtl {
namespace {

using namespace std::chrono_literals;
using Clock = LoadAgain::Clock;

// What each end of the web process leads to, after the events that came before it.
TEST(LoadAgain, OneMoreTryBeforeDrawnThreeAMinuteAfter) {
  enum Event { Start, Drawn, End };
  struct Step {
    Event event;
    bool again = false;        // for End: loaded again
    bool beforeDrawn = false;  // for End: the ended process never drew
    std::chrono::seconds delay{};
  };
  const Step steps[] = {
      {Start}, {End, true, true},  // the first process could not start: one more try
      {Start}, {End, false},       // the second could not either: no more
      {End, false},                // nor later
      {Start}, {Drawn}, {End, true, false},  // a drawn page's process ends: loaded again
      {Start}, {End, true, true},            // and the new one gets its one try before drawing
      // Drawn again: the fourth load in the minute (every try counts) waits until the first
      // of them, eleven seconds ago, is a minute old.
      {Start}, {Drawn}, {End, true, false, 49s},
  };
  LoadAgain rule;
  auto now = Clock::time_point{} + 1h;
  int index = 0;
  for (const auto& step : steps) {
    now += 1s;
    switch (step.event) {
      case Start: rule.loadStarted(); break;
      case Drawn: rule.drawn(); break;
      case End: {
        const auto decision = rule.ended(now);
        ASSERT_EQ(decision.has_value(), step.again) << "step " << index;
        if (decision) {
          EXPECT_EQ(decision->beforeDrawn, step.beforeDrawn) << "step " << index;
          EXPECT_EQ(decision->delay, Clock::duration(step.delay)) << "step " << index;
          rule.spend(now + decision->delay);
        }
      }
    }
    ++index;
  }
}

}  // namespace
}  // namespace vtl
