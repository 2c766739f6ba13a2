#include <gtest/gtest.h>

#include "platform/window/reload_budget.h"

namespace vtl {
namespace {

using namespace std::chrono_literals;

// Three reloads in any minute; a fourth waits until the oldest of them is a minute old.
TEST(ReloadBudget, AtMostThreeInAnyMinute) {
  ReloadBudget budget;
  const auto start = ReloadBudget::Clock::time_point{} + 1h;
  struct Step {
    std::chrono::seconds at;
    std::chrono::seconds delay;  // before the reload asked for at `at` may happen
  };
  const Step steps[] = {
      {0s, 0s}, {1s, 0s}, {2s, 0s},  // three at once
      {3s, 57s},                     // the fourth waits until the first is a minute old
      {130s, 0s}, {131s, 0s}, {132s, 0s},  // after a quiet spell, three at once again
      {133s, 57s},
  };
  for (const auto& step : steps) {
    const auto now = start + step.at;
    EXPECT_EQ(budget.delayAt(now), ReloadBudget::Clock::duration(step.delay)) << step.at.count();
    budget.spend(now + budget.delayAt(now));
  }
}

}  // namespace
}  // namespace vtl
