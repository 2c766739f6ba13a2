// fprintd's verification sequence for one check: the reader is claimed, our results are listened
// for, the finger is verified, and the reader is released on every way out. Linux only.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <string>

namespace vtl::fingerprint {

// What one check hands the sequence, and what the sequence tells it, on the check's thread.
struct Verification {
  GMainContext* context = nullptr;      // the check thread's, pushed as its thread default
  GCancellable* cancellable = nullptr;  // cancelled with the check
  const std::atomic<bool>* cancelled = nullptr;
  std::function<void()> started;                         // the reader waits: ask for a finger
  std::function<void(const std::string& status)> retry;  // a scan to repeat (fprintd's status)
  std::function<void(bool passed)> settled;              // the answer, once, before the clean-up
};

// Runs the whole sequence on the calling thread, which is not the main thread. `settled` is called
// as soon as the answer is known; the clean-up (VerifyStop, Release, and the reply of a Claim that
// came late) may go on afterwards, and this returns only when it is over.
void runVerification(const Verification& check);

}  // namespace vtl::fingerprint
