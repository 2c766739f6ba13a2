#include <gtest/gtest.h>

#include "platform/window/load_again.h"

namespace vtl {
namespace {

using namespace std::chrono_literals;
using Clock = LoadAgain::Clock;

// What each end of the web process leads to, after the events that came before it. A process
// drew its page when it lived on for the settling time after the page committed.
TEST(LoadAgain, OneMoreTryBeforeDrawnThreeAMinuteAfter) {
  enum Event { Start, Commit, End };
  struct Step {
    std::chrono::seconds at;  // since the first step
    Event event;
    bool again = false;        // for End: loaded again
    bool beforeDrawn = false;  // for End: the ended process never drew
    std::chrono::seconds delay{};
  };
  static_assert(LoadAgain::settle == 5s, "the table's times assume it");
  const Step steps[] = {
      {0s, Start}, {1s, End, true, true},   // the first process could not start: one more try
      {2s, Start}, {3s, End, false},        // the second could not either: no more
      {4s, End, false},                     // nor later
      {5s, Start}, {6s, Commit}, {12s, End, true, false},  // drawn, then ended: loaded again
      {13s, Start}, {14s, Commit}, {15s, End, true, true},  // ended at its first frame: one try
      {16s, Start}, {17s, Commit}, {18s, End, false},       // the same again: no more
      // Drawn again: the fourth load in the minute (every try counts) waits until the first of
      // them, 57 seconds ago, is a minute old.
      {30s, Start}, {31s, Commit}, {58s, End, true, false, 3s},
  };
  LoadAgain rule;
  const auto start = Clock::time_point{} + 1h;
  int index = 0;
  for (const auto& step : steps) {
    const auto now = start + step.at;
    switch (step.event) {
      case Start: rule.loadStarted(); break;
      case Commit: rule.committed(now); break;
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
