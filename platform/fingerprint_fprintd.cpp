// fprintd over GDBus. Whether a check can be made is kept current on the main thread by
// asynchronous calls with short deadlines and by watching fprintd come and go, so that asking
// never waits. Each check runs fprintd's verification sequence on a thread of its own, with its own
// main context, and replies there: the console's main thread only waits for the reply (turning
// its event loop) and shows the prompt.
#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "platform/fingerprint.h"
#include "platform/fingerprint_prompt.h"
#include "platform/glib_ptr.h"
#include "platform/main_thread.h"

namespace vtl::fingerprint {
namespace {

constexpr const char* busName = "net.reactivated.Fprint";
constexpr const char* managerPath = "/net/reactivated/Fprint/Manager";
constexpr const char* managerInterface = "net.reactivated.Fprint.Manager";
constexpr const char* deviceInterface = "net.reactivated.Fprint.Device";
constexpr int stateCallTimeoutMs = 2000;   // asking whether a check can be made
constexpr int checkCallTimeoutMs = 5000;   // Claim and VerifyStart, on the check's thread
constexpr int cleanupCallTimeoutMs = 2000; // VerifyStop and Release

// --- whether a check can be made: main thread only

class Availability {
 public:
  bool current() {
    refresh();
    return available_;
  }

 private:
  // Asks again; the answer lands later. A newer question outdates an older one's answer.
  void refresh() {
    if (asking_) return;
    asking_ = true;
    if (!bus_) {
      g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, onBus, this);
      return;
    }
    askDevice();
  }

  static void onBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Availability*>(data);
    GErrorPtr error;
    self->bus_.reset(g_bus_get_finish(result, GErrorOut(error)));
    if (!self->bus_) return self->settle(false);
    // The shared connection must not take the process down when the bus goes away.
    g_dbus_connection_set_exit_on_close(self->bus_.get(), FALSE);
    self->watch_ = g_bus_watch_name_on_connection(self->bus_.get(), busName,
                                                  G_BUS_NAME_WATCHER_FLAGS_NONE, onAppeared,
                                                  onVanished, self, nullptr);
    self->askDevice();
  }

  static void onAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Availability*>(data);
    ++self->generation_;  // an answer still on its way is from before this fprintd came
    self->refresh();
  }
  static void onVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Availability*>(data);
    self->available_ = false;
    ++self->generation_;  // an answer still on its way is from the fprintd that left
  }

  void askDevice() {
    const unsigned asked = generation_;
    g_dbus_connection_call(bus_.get(), busName, managerPath, managerInterface, "GetDefaultDevice",
                           nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                           stateCallTimeoutMs, nullptr, onDevice, new Asked{this, asked});
  }

  struct Asked {
    Availability* self;
    unsigned generation;
  };

  static void onDevice(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, GErrorOut(error)));
    if (!reply) return asked->self->settle(false, asked->generation);
    const gchar* device = nullptr;
    g_variant_get(reply.get(), "(&o)", &device);
    g_dbus_connection_call(G_DBUS_CONNECTION(bus), busName, device, deviceInterface,
                           "ListEnrolledFingers", g_variant_new("(s)", g_get_user_name()),
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, stateCallTimeoutMs,
                           nullptr, onFingers, asked.release());
  }

  static void onFingers(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
    GErrorPtr error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, GErrorOut(error)));
    bool enrolled = false;
    if (reply) {
      GVariantPtr fingers(g_variant_get_child_value(reply.get(), 0));
      enrolled = g_variant_n_children(fingers.get()) > 0;
    }
    asked->self->settle(enrolled, asked->generation);
  }

  void settle(bool available, std::optional<unsigned> asked = std::nullopt) {
    asking_ = false;
    if (asked && *asked != generation_) return refresh();
    available_ = available;
  }

  GObjectPtr<GDBusConnection> bus_;
  guint watch_ = 0;
  bool available_ = false;
  bool asking_ = false;
  unsigned generation_ = 0;
};

// --- one check: its own thread

struct Check {
  std::string reason;
  Reply reply;
  GMainContext* context = g_main_context_new();  // the check thread's
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  std::atomic<bool> cancelled{false};
  std::unique_ptr<Prompt> prompt;  // main thread only

  void cancel() {
    cancelled = true;
    g_cancellable_cancel(cancellable.get());
    g_main_context_wakeup(context);
  }
  ~Check() { g_main_context_unref(context); }
};

GVariantPtr callFprintd(GDBusConnection* bus, const std::string& path, const char* interface,
                        const char* method, GVariant* args, const char* replyType, int timeoutMs,
                        GCancellable* cancellable) {
  GErrorPtr error;
  return GVariantPtr(g_dbus_connection_call_sync(
      bus, busName, path.c_str(), interface, method, args,
      replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, timeoutMs,
      cancellable, GErrorOut(error)));
}

// What fprintd has said so far; filled on the check thread's context.
struct Events {
  std::optional<bool> result;
  bool vanished = false;
  std::weak_ptr<Check> check;
};

void onVerifyStatus(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* parameters, gpointer data) {
  auto& events = **static_cast<std::shared_ptr<Events>*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sb)"))) return;
  const gchar* result = nullptr;
  gboolean done = FALSE;
  g_variant_get(parameters, "(&sb)", &result, &done);
  const std::string status(result);
  if (done) {
    if (!events.result) events.result = status == "verify-match";
    return;
  }
  // Retry results come with done unset: the check goes on, with a hint for the person.
  const std::string hint = retryHint(status);
  if (auto check = events.check.lock(); check && !hint.empty())
    runOnMainThread([check, hint] {
      if (check->prompt) check->prompt->showHint(hint);
    });
}

void onNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  auto& events = **static_cast<std::shared_ptr<Events>*>(data);
  const gchar *name = nullptr, *oldOwner = nullptr, *newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
  if (newOwner == nullptr || *newOwner == '\0') events.vanished = true;
}

guint subscribe(GDBusConnection* bus, const char* sender, const char* interface, const char* member,
                const char* path, const char* arg0, GDBusSignalCallback callback,
                const std::shared_ptr<Events>& events) {
  return g_dbus_connection_signal_subscribe(
      bus, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE, callback,
      new std::shared_ptr<Events>(events),
      [](gpointer data) { delete static_cast<std::shared_ptr<Events>*>(data); });
}

// fprintd's sequence: the device, a subscription to its results before anything can arrive,
// Claim, VerifyStart, a final result, VerifyStop, Release. A cancelled check stops waiting at
// once but still stops and releases the reader.
bool verify(const std::shared_ptr<Check>& check) {
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, GErrorOut(error)));
  if (!bus) return false;
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  GCancellable* cancellable = check->cancellable.get();
  auto reply = callFprintd(bus.get(), managerPath, managerInterface, "GetDefaultDevice", nullptr,
                           "(o)", checkCallTimeoutMs, cancellable);
  if (!reply) return false;
  const gchar* devicePath = nullptr;
  g_variant_get(reply.get(), "(&o)", &devicePath);
  const std::string device(devicePath);

  auto events = std::make_shared<Events>();
  events->check = check;
  const guint statusWatch = subscribe(bus.get(), busName, deviceInterface, "VerifyStatus",
                                      device.c_str(), nullptr, onVerifyStatus, events);
  const guint ownerWatch =
      subscribe(bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                "/org/freedesktop/DBus", busName, onNameOwnerChanged, events);

  bool passed = false;
  bool claimed = false;
  if (callFprintd(bus.get(), device, deviceInterface, "Claim", g_variant_new("(s)", ""), nullptr,
                  checkCallTimeoutMs, cancellable)) {
    claimed = true;
    if (callFprintd(bus.get(), device, deviceInterface, "VerifyStart", g_variant_new("(s)", "any"),
                    nullptr, checkCallTimeoutMs, cancellable)) {
      // The check has started: now, and only now, the person is asked for a finger.
      runOnMainThread([check] {
        if (check->cancelled) return;
        check->prompt = std::make_unique<Prompt>(check->reason, [check] { check->cancel(); });
      });
      while (!events->result && !events->vanished && !check->cancelled)
        g_main_context_iteration(check->context, TRUE);
      passed = events->result.value_or(false) && !check->cancelled;
      if (!events->vanished)
        callFprintd(bus.get(), device, deviceInterface, "VerifyStop", nullptr, nullptr,
                    cleanupCallTimeoutMs, nullptr);
    }
  }
  // A Claim cancelled on its way may still have reached fprintd: release in that case too.
  if ((claimed || check->cancelled) && !events->vanished)
    callFprintd(bus.get(), device, deviceInterface, "Release", nullptr, nullptr,
                cleanupCallTimeoutMs, nullptr);
  g_dbus_connection_signal_unsubscribe(bus.get(), statusWatch);
  g_dbus_connection_signal_unsubscribe(bus.get(), ownerWatch);
  // GDBus releases a subscription's data from this thread's context after the unsubscription:
  // turn it until both are released, or the data would be lost with the context.
  for (int turns = 0; events.use_count() > 1 && turns < 1000; ++turns)
    g_main_context_iteration(check->context, FALSE);
  return passed;
}

class FprintdService final : public Service {
 public:
  bool canEvaluate() override { return availability_.current(); }

  void evaluate(const std::string& reason, Reply reply) override {
    auto check = std::make_shared<Check>();
    check->reason = reason;
    check->reply = std::move(reply);
    running_.insert(check);
    std::thread([this, check] {
      g_main_context_push_thread_default(check->context);
      const bool passed = verify(check);
      g_main_context_pop_thread_default(check->context);
      runOnMainThread([this, check] {
        check->prompt.reset();
        running_.erase(check);
      });
      auto reply = std::move(check->reply);
      reply(passed);
    }).detach();
  }

  // Main thread: the prompts go now; each check's thread then releases the reader and replies.
  void cancelAll() override {
    for (const auto& check : running_) {
      check->cancel();
      check->prompt.reset();
    }
  }

 private:
  Availability availability_;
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
