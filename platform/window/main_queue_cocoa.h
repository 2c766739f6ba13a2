// The host's queue of work for the main thread.
#pragma once

#import <Foundation/Foundation.h>

#include <deque>
#include <functional>
#include <memory>

namespace vtl {

// Work for the main thread, run in order, one item per performed block. The blocks run in the
// run loop's common modes, so work queued during the Touch ID wait (which turns the default mode)
// still runs inside that wait. Items left when the host goes are run by drain(); their blocks then
// find nothing to do.
class WorkQueue : public std::enable_shared_from_this<WorkQueue> {
 public:
  void push(std::function<void()> work) {
    items_.push_back(std::move(work));
    std::weak_ptr<WorkQueue> queue = weak_from_this();
    CFRunLoopRef mainLoop = CFRunLoopGetMain();
    CFRunLoopPerformBlock(mainLoop, kCFRunLoopCommonModes, ^{
      if (auto alive = queue.lock()) alive->runOne();
    });
    CFRunLoopWakeUp(mainLoop);
  }
  void drain() {
    while (!items_.empty()) runOne();
  }

 private:
  void runOne() {
    if (items_.empty()) return;
    auto work = std::move(items_.front());
    items_.pop_front();
    work();
  }
  std::deque<std::function<void()>> items_;
};

}  // namespace vtl
