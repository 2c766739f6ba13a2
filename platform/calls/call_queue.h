// The page's calls, served one at a time in arrival order. A call may finish later (its work
// continues in callbacks); the next one starts only then. The fingerprint wait alone serves calls
// nested inside it, and once the window is closing no queued call runs.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/error.h"

namespace vtl {

// How much may wait to run: calls beyond either bound are refused at once.
struct CallQueueLimits {
  std::size_t calls = std::numeric_limits<std::size_t>::max();
  std::size_t bytes = std::numeric_limits<std::size_t>::max();  // as the caller counts them
};

class CallQueue {
 public:
  // A queued call: it runs with `finished`, which it calls once when its work is over.
  using Finished = std::function<void()>;
  using Call = std::function<void(Finished finished)>;
  // Runs work at a later turn of the main thread's event loop.
  using Scheduler = std::function<void(std::function<void()>)>;

  using Limits = CallQueueLimits;
  explicit CallQueue(Scheduler scheduler, Limits limits = {});
  ~CallQueue();
  CallQueue(const CallQueue&) = delete;
  CallQueue& operator=(const CallQueue&) = delete;

  // Queues the call, whose message took `bytes`; a refusal, with its text, when the calls already
  // waiting fill either limit (the call is then dropped).
  std::optional<Error> push(Call call, std::size_t bytes = 0);
  // From now on nothing queued runs, and calls still running are let go: their finishing is
  // ignored, and waits nested in them end.
  void close();
  bool closed() const;

  // The document that made the calls has ended (its web process has gone): the calls waiting are
  // dropped, and those running go on to their end, the queue behind them, but are no longer
  // wanted (CallTicket), so that nothing new starts on their behalf.
  void abandon();
  // Runs `then` each time the calls' document ends, once abandon() has dropped what waits and
  // made what runs unwanted: what a running call waits for outside the console (a keyring's
  // prompt) can then end at once, and the calls behind it with it.
  void whenAbandoned(std::function<void()> then);

  // Whether the call being served now is still wanted, to be asked later by work it continues in.
  class Ticket {
   public:
    bool wanted() const;

   private:
    friend class CallQueue;
    bool fromQueue_ = false;
    std::weak_ptr<struct CallQueueState> state_;
    std::uint64_t generation_ = 0;
  };
  // For the call being served now; without a window (no queue), always wanted.
  static Ticket ticket();

  // While it lives, calls that arrive are served inside the current call (the fingerprint wait).
  class NestedServing {
   public:
    explicit NestedServing(CallQueue* queue);
    ~NestedServing();
    NestedServing(const NestedServing&) = delete;
    NestedServing& operator=(const NestedServing&) = delete;
    // True when no call served inside this wait is still running.
    bool idle() const;

   private:
    std::shared_ptr<struct CallQueueState> state_;
    bool pushed_ = false;
  };

  // The queue of the console window, if there is one: the fingerprint wait serves it.
  static CallQueue* active();

 private:
  std::shared_ptr<struct CallQueueState> state_;
};

// Shared with the callbacks that may outlive the queue.
struct CallQueueState {
  struct Frame {
    bool busy = false;
    std::uint64_t call = 0;  // the call that made it busy
  };
  CallQueue::Scheduler scheduler;
  CallQueue::Limits limits;
  std::deque<CallQueue::Call> pending;
  std::deque<std::size_t> pendingBytes;  // each waiting call's bytes, in the same order
  std::size_t waitingBytes = 0;
  std::vector<Frame> frames{Frame{}};
  std::uint64_t lastCall = 0;
  std::uint64_t generation = 0;  // one more each time the calls' document ends
  std::vector<std::function<void()>> abandonListeners;
  bool closed = false;
  bool scheduled = false;

  void schedule(const std::shared_ptr<CallQueueState>& self);
  void serve(const std::shared_ptr<CallQueueState>& self);
};

}  // namespace vtl
