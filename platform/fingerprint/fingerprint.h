// The fingerprint service: what LocalAuthentication is to the macOS program. On Linux it is fprintd
// over D-Bus, with a small prompt of our own that shows the caller's reason.
#pragma once

#include <functional>
#include <string>

namespace vtl::fingerprint {

// Called exactly once per evaluation, on a thread that is not the main thread.
using Reply = std::function<void(bool success)>;

class Service {
 public:
  virtual ~Service() = default;
  // Whether a check can be made now: a reader is there and the user has an enrolled finger.
  // Asked afresh at every call; `answer` runs once on the main thread, possibly before this
  // returns. Never waits for another process.
  using Answer = std::function<void(bool available)>;
  virtual void canEvaluate(Answer answer) = 0;
  // Starts one check and returns without waiting for the person.
  virtual void evaluate(const std::string& reason, Reply reply) = 0;
  // Ends every check in progress: its prompt goes, the reader is released, and it replies false.
  virtual void cancelAll() {}
};

// fprintd on the system bus.
Service& fprintdService();

// The service in use: fprintd unless another was installed (tests script one in process).
Service& currentService();
void installService(Service* service);  // nullptr restores fprintd

}  // namespace vtl::fingerprint
