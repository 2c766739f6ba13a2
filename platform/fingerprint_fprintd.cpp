// fprintd over GDBus. Each check runs fprintd's verification sequence on a thread of its own, with
// its own main context, and replies there: the console's main thread only waits for the reply
// (turning its event loop) and shows the prompt.
#include <gio/gio.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "platform/fingerprint.h"
#include "platform/fingerprint_prompt.h"
#include "platform/glib_ptr.h"

namespace vtl::fingerprint {
namespace {

constexpr const char* busName = "net.reactivated.Fprint";
constexpr const char* managerPath = "/net/reactivated/Fprint/Manager";
constexpr const char* managerInterface = "net.reactivated.Fprint.Manager";
constexpr const char* deviceInterface = "net.reactivated.Fprint.Device";
constexpr int callTimeoutMs = 10000;

GObjectPtr<GDBusConnection> systemBus() {
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, GErrorOut(error)));
  // The shared connection must not take the process down when the bus goes away.
  if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

GVariantPtr callFprintd(GDBusConnection* bus, const std::string& path, const char* interface,
                        const char* method, GVariant* args, const char* replyType) {
  GErrorPtr error;
  return GVariantPtr(g_dbus_connection_call_sync(
      bus, busName, path.c_str(), interface, method, args,
      replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMs,
      nullptr, GErrorOut(error)));
}

std::optional<std::string> defaultDevice(GDBusConnection* bus) {
  auto reply = callFprintd(bus, managerPath, managerInterface, "GetDefaultDevice", nullptr, "(o)");
  if (!reply) return std::nullopt;
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "(&o)", &path);
  return std::string(path);
}

void onMainThread(std::function<void()> work) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One check, shared by its thread and the main thread's prompt.
struct Check {
  std::string reason;
  Reply reply;
  GMainContext* context = g_main_context_new();  // the check thread's
  std::atomic<bool> cancelled{false};
  std::unique_ptr<Prompt> prompt;  // main thread only

  ~Check() { g_main_context_unref(context); }
};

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
    onMainThread([check, hint] {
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
// Claim, VerifyStart, a final result, VerifyStop, Release.
bool verify(const std::shared_ptr<Check>& check) {
  auto bus = systemBus();
  if (!bus) return false;
  auto device = defaultDevice(bus.get());
  if (!device) return false;

  auto events = std::make_shared<Events>();
  events->check = check;
  const guint statusWatch = subscribe(bus.get(), busName, deviceInterface, "VerifyStatus",
                                      device->c_str(), nullptr, onVerifyStatus, events);
  const guint ownerWatch =
      subscribe(bus.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                "/org/freedesktop/DBus", busName, onNameOwnerChanged, events);

  bool passed = false;
  if (callFprintd(bus.get(), *device, deviceInterface, "Claim", g_variant_new("(s)", ""), nullptr)) {
    if (callFprintd(bus.get(), *device, deviceInterface, "VerifyStart", g_variant_new("(s)", "any"),
                    nullptr)) {
      // The check has started: now, and only now, the person is asked for a finger.
      onMainThread([check] {
        if (check->cancelled) return;
        check->prompt = std::make_unique<Prompt>(check->reason, [check] {
          check->cancelled = true;
          g_main_context_wakeup(check->context);
        });
      });
      while (!events->result && !events->vanished && !check->cancelled)
        g_main_context_iteration(check->context, TRUE);
      passed = events->result.value_or(false) && !check->cancelled;
      if (!events->vanished)
        callFprintd(bus.get(), *device, deviceInterface, "VerifyStop", nullptr, nullptr);
    }
    if (!events->vanished) callFprintd(bus.get(), *device, deviceInterface, "Release", nullptr, nullptr);
  }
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
  bool canEvaluate() override {
    auto bus = systemBus();
    if (!bus) return false;
    auto device = defaultDevice(bus.get());
    if (!device) return false;
    auto fingers = callFprintd(bus.get(), *device, deviceInterface, "ListEnrolledFingers",
                               g_variant_new("(s)", g_get_user_name()), "(as)");
    if (!fingers) return false;
    GVariantPtr list(g_variant_get_child_value(fingers.get(), 0));
    return g_variant_n_children(list.get()) > 0;
  }

  void evaluate(const std::string& reason, Reply reply) override {
    auto check = std::make_shared<Check>();
    check->reason = reason;
    check->reply = std::move(reply);
    std::thread([check] {
      g_main_context_push_thread_default(check->context);
      const bool passed = verify(check);
      g_main_context_pop_thread_default(check->context);
      onMainThread([check] { check->prompt.reset(); });
      auto reply = std::move(check->reply);
      reply(passed);
    }).detach();
  }
};

std::atomic<Service*> installed{nullptr};

}  // namespace

Service& fprintdService() {
  static FprintdService service;
  return service;
}

Service& currentService() {
  Service* service = installed.load(std::memory_order_acquire);
  return service ? *service : fprintdService();
}

void installService(Service* service) { installed.store(service, std::memory_order_release); }

}  // namespace vtl::fingerprint
