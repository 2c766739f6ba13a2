#include "platform/calls/call_queue.h"

#include <string>

namespace vtl {
namespace {

CallQueue* activeQueue = nullptr;  // main thread only

}  // namespace

void CallQueueState::schedule(const std::shared_ptr<CallQueueState>& self) {
  // Nothing waiting, nothing to serve: the next call that arrives schedules its own turn.
  if (scheduled || closed || pending.empty()) return;
  scheduled = true;
  scheduler([weak = std::weak_ptr<CallQueueState>(self)] {
    auto state = weak.lock();
    if (!state) return;
    state->scheduled = false;
    state->serve(state);
  });
}

// A loop, not recursion: calls that finish at once let the next one start in the same turn.
void CallQueueState::serve(const std::shared_ptr<CallQueueState>& self) {
  while (!closed && !frames.back().busy && !pending.empty()) {
    CallQueue::Call call = std::move(pending.front());
    pending.pop_front();
    waitingBytes -= pendingBytes.front();
    pendingBytes.pop_front();
    const std::size_t depth = frames.size() - 1;
    const std::uint64_t id = ++lastCall;
    frames[depth] = Frame{true, id};
    call([weak = std::weak_ptr<CallQueueState>(self), depth, id] {
      auto state = weak.lock();
      if (!state || state->closed) return;
      if (depth >= state->frames.size() || state->frames[depth].call != id) return;  // let go
      state->frames[depth].busy = false;
      state->schedule(state);
    });
  }
}

CallQueue::CallQueue(Scheduler scheduler, Limits limits) : state_(std::make_shared<CallQueueState>()) {
  state_->scheduler = std::move(scheduler);
  state_->limits = limits;
  activeQueue = this;
}

CallQueue::~CallQueue() {
  close();
  if (activeQueue == this) activeQueue = nullptr;
}

std::optional<Error> CallQueue::push(Call call, std::size_t bytes) {
  if (state_->closed) return Error{"the console is closing"};
  if (state_->pending.size() >= state_->limits.calls)
    return Error{"too many calls waiting: at most " + std::to_string(state_->limits.calls)};
  if (bytes > state_->limits.bytes - state_->waitingBytes)
    return Error{"calls waiting too large: at most " + std::to_string(state_->limits.bytes) + " bytes"};
  state_->pending.push_back(std::move(call));
  state_->pendingBytes.push_back(bytes);
  state_->waitingBytes += bytes;
  state_->schedule(state_);
  return std::nullopt;
}

void CallQueue::close() {
  state_->closed = true;
  state_->pending.clear();
  state_->pendingBytes.clear();
  state_->waitingBytes = 0;
  for (auto& frame : state_->frames) frame.busy = false;
}

bool CallQueue::closed() const { return state_->closed; }

void CallQueue::abandon() {
  state_->pending.clear();
  state_->pendingBytes.clear();
  state_->waitingBytes = 0;
  ++state_->generation;
  // A copy, and the state held: what they end may add to them, or let the queue go.
  const auto state = state_;
  const auto listeners = state->abandonListeners;
  for (const auto& then : listeners) then();
}

void CallQueue::whenAbandoned(std::function<void()> then) { state_->abandonListeners.push_back(std::move(then)); }

bool CallQueue::Ticket::wanted() const {
  if (!fromQueue_) return true;  // no window: nothing to be abandoned by
  auto state = state_.lock();
  return state && !state->closed && state->generation == generation_;
}

CallQueue::Ticket CallQueue::ticket() {
  Ticket ticket;
  if (activeQueue) {
    ticket.fromQueue_ = true;
    ticket.state_ = activeQueue->state_;
    ticket.generation_ = activeQueue->state_->generation;
  }
  return ticket;
}

CallQueue* CallQueue::active() { return activeQueue; }

CallQueue::NestedServing::NestedServing(CallQueue* queue)
    : state_(queue ? queue->state_ : nullptr) {
  if (!state_ || state_->closed) return;
  pushed_ = true;
  state_->frames.push_back({});
  state_->schedule(state_);
}

CallQueue::NestedServing::~NestedServing() {
  if (!pushed_) return;
  state_->frames.pop_back();
  // Calls that arrived but did not start wait for the call that waited, as any other would.
}

bool CallQueue::NestedServing::idle() const {
  return !state_ || state_->closed || !state_->frames.back().busy;
}

}  // namespace vtl
