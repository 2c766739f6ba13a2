// The wait of a fingerprint check: a scripted service in this process replies from other threads.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "cmd/console/native.h"
#include "platform/fingerprint/fingerprint.h"

namespace vtl {
namespace {

using namespace std::chrono_literals;

// Replies after a delay, from a thread of its own; a negative delay replies before evaluate returns.
class ScriptedService final : public fingerprint::Service {
 public:
  bool success = true;
  std::chrono::milliseconds delay{0};
  bool replyBeforeReturning = false;

  void canEvaluate(Answer answer) override { answer(true); }
  void evaluate(const std::string&, fingerprint::Reply reply) override {
    if (replyBeforeReturning) {
      std::thread([&] { reply(success); }).join();
      return;
    }
    std::thread([reply = std::move(reply), ok = success, delay = delay] {
      std::this_thread::sleep_for(delay);
      reply(ok);
    }).detach();
  }
};

class TouchWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { fingerprint::installService(&service); }
  void TearDown() override { fingerprint::installService(nullptr); }
  ScriptedService service;
};

TEST_F(TouchWaitTest, TheSuccessFlagDecides) {
  service.delay = 20ms;
  service.success = true;
  EXPECT_EQ(la_auth("raison"), 1);
  service.success = false;
  EXPECT_EQ(la_auth("raison"), 0);
}

TEST_F(TouchWaitTest, AReplyBeforeTheRequestReturnsMakesNoTurn) {
  service.replyBeforeReturning = true;
  bool idleRan = false;
  const guint idle = g_idle_add([](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &idleRan);
  EXPECT_EQ(la_auth("raison"), 1);
  EXPECT_FALSE(idleRan);
  g_source_remove(idle);
}

TEST_F(TouchWaitTest, TheEventLoopKeepsTurningDuringTheWait) {
  service.delay = 300ms;
  int ticks = 0;
  const guint timer = g_timeout_add(10, [](gpointer count) -> gboolean {
    ++*static_cast<int*>(count);
    return G_SOURCE_CONTINUE;
  }, &ticks);
  EXPECT_EQ(la_auth("raison"), 1);
  g_source_remove(timer);
  EXPECT_GT(ticks, 5);
}

TEST_F(TouchWaitTest, ANestedCheckReturnsFirstAndEachKeepsItsResult) {
  // The outer reply (failure) comes early; the inner check (success) starts during the outer wait
  // and answers later. The outer check returns only after the inner one.
  struct Order {
    ScriptedService* service;
    std::vector<std::string> events;
  } order{&service, {}};
  service.success = false;
  service.delay = 50ms;
  g_timeout_add(10, [](gpointer data) {
    auto* order = static_cast<Order*>(data);
    order->service->success = true;
    order->service->delay = 300ms;
    const int inner = la_auth("intérieur");
    order->events.push_back("inner " + std::to_string(inner));
    return G_SOURCE_REMOVE;
  }, &order);
  const int outer = la_auth("extérieur");
  order.events.push_back("outer " + std::to_string(outer));
  EXPECT_EQ(order.events, (std::vector<std::string>{"inner 1", "outer 0"}));
}

TEST_F(TouchWaitTest, ManyChecksLeaveNothingBehind) {
  // Run under LeakSanitizer: a record, a reply or a reason copy left behind fails the suite.
  service.delay = 0ms;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(la_auth("raison"), 1);
}

}  // namespace
}  // namespace vtl
