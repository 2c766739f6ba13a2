// fprintd over GDBus: whether a check can be made is asked of fprintd at each call, without
// waiting (fingerprint_availability); each check runs fprintd's sequence (fingerprint_sequence)
// on a thread of its own, with its own main context, and replies there. The console's main
// thread only shows the prompt and waits for the reply, turning its event loop.
#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>

#include "platform/fingerprint/fingerprint.h"
#include "platform/fingerprint/fingerprint_availability.h"
#include "platform/fingerprint/fingerprint_prompt.h"
#include "platform/fingerprint/fingerprint_sequence.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/main_thread.h"

namespace vtl::fingerprint {
namespace {

struct Check {
  std::string reason;
  Reply reply;
  GMainContext* context = g_main_context_new();  // the check thread's
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> answered{false};
  std::unique_ptr<Prompt> prompt;  // main thread only

  void cancel() {
    cancelled = true;
    g_cancellable_cancel(cancellable.get());
    g_main_context_wakeup(context);
  }
  ~Check() { g_main_context_unref(context); }
};

class FprintdService final : public Service {
 public:
  void canEvaluate(Answer answer) override { askAvailability(std::move(answer)); }

  void evaluate(const std::string& reason, Reply reply) override {
    auto check = std::make_shared<Check>();
    check->reason = reason;
    check->reply = std::move(reply);
    running_.insert(check);
    std::thread([this, check] { run(check); }).detach();
  }

  // Main thread: the prompts go now; each check's thread then releases the reader and replies.
  void cancelAll() override {
    for (const auto& check : running_) {
      check->cancel();
      check->prompt.reset();
    }
  }

 private:
  // On the check's thread.
  void run(const std::shared_ptr<Check>& check) {
    Verification verification;
    verification.context = check->context;
    verification.cancellable = check->cancellable.get();
    verification.cancelled = &check->cancelled;
    verification.started = [check] {
      runOnMainThread([check] {
        if (check->cancelled || check->answered) return;
        check->prompt = std::make_unique<Prompt>(check->reason, [check] { check->cancel(); });
      });
    };
    verification.retry = [check](const std::string& status) {
      const std::string hint = retryHint(status);
      if (hint.empty()) return;
      runOnMainThread([check, hint] {
        if (check->prompt) check->prompt->showHint(hint);
      });
    };
    // The answer goes out as soon as it is known; the reader's clean-up may take longer.
    verification.settled = [this, check](bool passed) {
      check->answered = true;
      runOnMainThread([this, check] {
        check->prompt.reset();
        running_.erase(check);
      });
      check->reply(passed);
    };
    g_main_context_push_thread_default(check->context);
    runVerification(verification);
    g_main_context_pop_thread_default(check->context);
  }

  std::set<std::shared_ptr<Check>> running_;  // main thread only
};

std::atomic<Service*> installed{nullptr};

}  // namespace

Service& fprintdService() {
  // Never destroyed: a check's thread may still be replying while the process exits.
  static auto* service = new FprintdService;
  return *service;
}

Service& currentService() {
  Service* service = installed.load(std::memory_order_acquire);
  return service ? *service : fprintdService();
}

void installService(Service* service) { installed.store(service, std::memory_order_release); }

}  // namespace vtl::fingerprint
