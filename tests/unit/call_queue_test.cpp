#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/calls/call_queue.h"

namespace vtl {
namespace {

// A main loop of our own: scheduled work runs when the test turns it.
struct Loop {
  std::deque<std::function<void()>> ready;
  // The returned function points at this loop, so the loop must outlive the queue; the tests
  // declare it first for that reason.
  CallQueue::Scheduler scheduler() {
    return [this](std::function<void()> work) { ready.push_back(std::move(work)); };
  }
  // Runs until nothing is ready, including work added on the way. Each item is taken off before it
  // runs because the work may turn the loop again, as the nested wait below does, and would
  // otherwise find itself still at the front.
  void turn() {
    while (!ready.empty()) {
      auto work = std::move(ready.front());
      ready.pop_front();
      work();
    }
  }
};

TEST(CallQueue, OneCallAtATimeInArrivalOrder) {
  Loop loop;
  CallQueue queue(loop.scheduler());
  std::vector<int> started;
  std::vector<CallQueue::Finished> running;
  for (int i = 0; i < 3; ++i)
    queue.push([&, i](CallQueue::Finished finished) {
      started.push_back(i);
      running.push_back(std::move(finished));
    });
  loop.turn();
  EXPECT_EQ(started, std::vector<int>{0});  // the first has not finished: the next waits
  running[0]();
  running[0]();  // a second finish changes nothing
  loop.turn();
  EXPECT_EQ(started, (std::vector<int>{0, 1}));
  running[1]();
  loop.turn();
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
}

// If finishing a call started the next one directly, the stack would grow with the number of
// calls. Here depth is back at 0 before each call starts, so deepest stays 1 over all 100000.
TEST(CallQueue, CallsThatFinishAtOnceDoNotNest) {
  Loop loop;
  CallQueue queue(loop.scheduler());
  int depth = 0, deepest = 0, served = 0;
  for (int i = 0; i < 100000; ++i)
    queue.push([&](CallQueue::Finished finished) {
      deepest = std::max(deepest, ++depth);
      ++served;
      finished();
      --depth;
    });
  loop.turn();
  EXPECT_EQ(served, 100000);
  EXPECT_EQ(deepest, 1);
}

TEST(CallQueue, AWaitServesCallsNestedInsideIt) {
  Loop loop;
  CallQueue queue(loop.scheduler());
  std::vector<std::string> events;
  CallQueue::Finished nestedFinished;
  queue.push([&](CallQueue::Finished finished) {
    events.push_back("outer starts");
    {
      // The outer call has not finished, so calls pushed now would normally wait for it, and it
      // for them. While this object lives the queue serves them inside the outer call.
      CallQueue::NestedServing wait(&queue);
      queue.push([&](CallQueue::Finished done) {
        events.push_back("nested starts");
        nestedFinished = std::move(done);
      });
      queue.push([&](CallQueue::Finished done) {
        events.push_back("second nested");
        done();
      });
      loop.turn();
      EXPECT_FALSE(wait.idle());  // the nested call is still running: the wait goes on
      nestedFinished();
      loop.turn();
      EXPECT_TRUE(wait.idle());
    }
    events.push_back("outer ends");
    finished();
  });
  loop.turn();
  EXPECT_EQ(events, (std::vector<std::string>{"outer starts", "nested starts", "second nested",
                                               "outer ends"}));
}

// The counterpart of the nested wait: call 1 is unfinished but no NestedServing exists, so call 2
// stays queued however often the loop turns, until first is invoked.
TEST(CallQueue, OutsideAWaitArrivalsWaitTheirTurn) {
  Loop loop;
  CallQueue queue(loop.scheduler());
  std::vector<int> started;
  CallQueue::Finished first;
  queue.push([&](CallQueue::Finished finished) {
    started.push_back(1);
    first = std::move(finished);
  });
  loop.turn();
  queue.push([&](CallQueue::Finished finished) {
    started.push_back(2);
    finished();
  });
  loop.turn();
  EXPECT_EQ(started, std::vector<int>{1});
  first();
  loop.turn();
  EXPECT_EQ(started, (std::vector<int>{1, 2}));
}

// Of three calls only the first runs: the second is still waiting when the queue closes, and the
// third arrives afterwards.
TEST(CallQueue, NothingQueuedRunsOnceClosed) {
  Loop loop;
  CallQueue queue(loop.scheduler());
  int ran = 0;
  CallQueue::Finished running;
  queue.push([&](CallQueue::Finished finished) {
    ++ran;
    running = std::move(finished);
  });
  queue.push([&](CallQueue::Finished) { ++ran; });
  loop.turn();
  queue.close();
  running();  // the running call's end is let go
  queue.push([&](CallQueue::Finished) { ++ran; });
  loop.turn();
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(queue.closed());
  CallQueue::NestedServing wait(&queue);
  EXPECT_TRUE(wait.idle());  // a wait inside a closed queue does not hold anything up
}

TEST(CallQueue, TheActiveQueueIsTheLatestAlive) {
  Loop loop;
  {
    CallQueue queue(loop.scheduler());
    EXPECT_EQ(CallQueue::active(), &queue);
  }
  EXPECT_EQ(CallQueue::active(), nullptr);
}

// Calls beyond either limit are refused at once with a text that says which; a call that starts
// makes room again.
TEST(CallQueue, CallsBeyondTheLimitsAreRefusedAtOnce) {
  Loop loop;
  CallQueue queue(loop.scheduler(), {3, 100});
  std::vector<CallQueue::Finished> running;
  auto call = [&](CallQueue::Finished finished) { running.push_back(std::move(finished)); };
  struct Row {
    std::size_t bytes;
    const char* refusal;  // nullptr: queued
  };
  // The loop is not turned between rows, so everything accepted is still waiting. 40 and 60 bytes
  // add up to exactly 100, which is allowed; one byte more is refused. A refused call takes no
  // room, so the empty call is the third to wait and the next one exceeds the count.
  const Row rows[] = {
      {40, nullptr},
      {101, "calls waiting too large: at most 100 bytes"},
      {60, nullptr},
      {1, "calls waiting too large: at most 100 bytes"},
      {0, nullptr},
      {0, "too many calls waiting: at most 3"},
  };
  for (const auto& row : rows) {
    const auto refused = queue.push(call, row.bytes);
    EXPECT_EQ(refused ? refused->message : "", row.refusal ? row.refusal : "") << row.bytes;
  }
  loop.turn();  // the first starts: its 40 bytes no longer wait
  ASSERT_EQ(running.size(), 1u);
  // Two calls with 60 bytes are waiting now, so 40 more fit exactly and make three again. The next
  // call is refused for the count although it has no bytes.
  EXPECT_FALSE(queue.push(call, 40).has_value());
  EXPECT_TRUE(queue.push(call, 0).has_value());
  queue.close();
  EXPECT_EQ(queue.push(call, 0)->message, "the console is closing");
}

// The calls' document ends: what waits is dropped, what runs goes on to its end with the queue
// behind it, but its ticket says it is no longer wanted; the next document's calls are.
TEST(CallQueue, AnAbandonedDocumentsCallsAreNoLongerWanted) {
  Loop loop;
  CallQueue queue(loop.scheduler());
  std::vector<int> started;
  CallQueue::Finished running;
  std::optional<CallQueue::Ticket> ticket;
  for (int i = 0; i < 3; ++i)
    queue.push([&, i](CallQueue::Finished finished) {
      started.push_back(i);
      if (!ticket) ticket = CallQueue::ticket();
      running = std::move(finished);
    });
  loop.turn();
  ASSERT_TRUE(ticket && ticket->wanted());
  queue.abandon();
  EXPECT_FALSE(ticket->wanted());
  queue.push([&](CallQueue::Finished finished) {
    started.push_back(3);
    EXPECT_TRUE(CallQueue::ticket().wanted());
    finished();
  });
  loop.turn();
  EXPECT_EQ(started, std::vector<int>{0}) << "the next document's call waits for the running one";
  running();
  loop.turn();
  EXPECT_EQ(started, (std::vector<int>{0, 3}));
  const auto last = CallQueue::ticket();
  queue.close();
  EXPECT_FALSE(last.wanted()) << "nothing is wanted once the window closes";
  EXPECT_TRUE(CallQueue::Ticket().wanted()) << "without a window, always";
}

// What a running call waits for outside the console (a keyring's prompt) ends with its document:
// the listeners run once the waiting calls are dropped and the running one is unwanted, may finish
// it from there, and the next document's call then starts. Each end runs them; a close does not.
TEST(CallQueue, ListenersEndWhatAnAbandonedCallWaitsFor) {
  Loop loop;
  CallQueue queue(loop.scheduler());
  std::vector<std::string> seen;
  CallQueue::Finished running;
  std::optional<CallQueue::Ticket> ticket;
  queue.push([&](CallQueue::Finished finished) {
    ticket = CallQueue::ticket();
    running = std::move(finished);
  });
  queue.push([&](CallQueue::Finished finished) {
    seen.push_back("a dropped call ran");
    finished();
  });
  loop.turn();
  queue.whenAbandoned([&] {
    seen.push_back(ticket->wanted() ? "wanted" : "unwanted");
    if (auto finished = std::move(running)) finished();  // its prompt ended as cancelled
  });
  queue.abandon();
  EXPECT_EQ(seen, std::vector<std::string>{"unwanted"});
  bool next = false;
  queue.push([&](CallQueue::Finished finished) {
    next = true;
    finished();
  });
  loop.turn();
  EXPECT_TRUE(next) << "the next document's call waits for the abandoned one";
  queue.abandon();
  EXPECT_EQ(seen, (std::vector<std::string>{"unwanted", "unwanted"}));
  queue.close();
  EXPECT_EQ(seen.size(), 2u) << "a close is no document's end";
}

}  // namespace
}  // namespace vtl
