// Whether a fingerprint check can be made, asked of a system bus that accepts the connection and
// then never answers: the question is bounded as a whole, the connection included. A process of
// its own, since the connection to the system bus is made once per process.
#include <gtest/gtest.h>

#include "cmd/console/native.h"
#include "tests/support/fixture_process.h"
#include "platform/base/main_turn.h"
#include "tests/support/paths.h"

namespace vtl {
namespace {

int askAvailable() {
  int answer = -1;
  la_available([](int available, void* data) { *static_cast<int*>(data) = available; }, &answer);
  turnMainContextUntil([&] { return answer != -1; }, 20000);
  return answer;
}

TEST(AvailabilityTest, ASilentSystemBusMeansNoReader) {
  test::TempDir dir;
  test::FixtureProcess bus({test::python, test::fixtures + "/silent_bus.py", dir.path() + "/bus"});
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.firstLine().c_str(), 1);
  EXPECT_EQ(askAvailable(), 0);
  EXPECT_EQ(askAvailable(), 0) << "the next question, while the connection still waits";
}

}  // namespace
}  // namespace vtl
