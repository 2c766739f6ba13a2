#include "platform/fingerprint/fingerprint_sequence.h"

#include <memory>
#include <optional>
#include <vector>

#include "platform/fingerprint/fingerprint_bus.h"
#include "platform/base/glib_ptr.h"

namespace vtl::fingerprint {
namespace {

constexpr int callTimeoutMs = 5000;      // GetDefaultDevice, Claim, VerifyStart: how long we wait
constexpr int lateReplyLimitMs = 30000;  // how long a Claim's reply is still awaited, to release
constexpr int cleanupCallTimeoutMs = 2000;  // GetNameOwner, VerifyStop, Release
constexpr gint64 forever = G_MAXINT64;

gint64 after(int ms) { return g_get_monotonic_time() + gint64{ms} * 1000; }

// Turns this thread's context until `done()` holds or the deadline (monotonic) has passed.
template <typename Predicate>
bool turnUntil(GMainContext* context, gint64 deadline, Predicate done) {
  while (!done()) {
    const gint64 now = g_get_monotonic_time();
    if (now >= deadline) return false;
    GSource* timer = nullptr;
    if (deadline != forever) {
      timer = g_timeout_source_new(static_cast<guint>((deadline - now + 999) / 1000));
      g_source_set_callback(timer, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timer, context);
    }
    g_main_context_iteration(context, TRUE);
    if (timer) {
      g_source_destroy(timer);
      g_source_unref(timer);
    }
  }
  return true;
}

// A call whose reply lands on this thread's context whether or not anyone still waits for it.
struct Call {
  bool done = false;
  GVariantPtr reply;
  GErrorPtr error;

  // fprintd answered with an error of its own: whatever was asked did not happen.
  bool refusedByFprintd() const {
    if (!error || !g_dbus_error_is_remote_error(error.get())) return false;
    GCharPtr name(g_dbus_error_get_remote_error(error.get()));
    return name && g_str_has_prefix(name.get(), fprintd::errorPrefix);
  }
};

class Calls {
 public:
  explicit Calls(GDBusConnection* bus) : bus_(bus) {}

  std::shared_ptr<Call> start(const std::string& destination, const std::string& path,
                              const char* method, GVariant* args, int limitMs) {
    auto call = std::make_shared<Call>();
    started_.push_back(call);
    g_dbus_connection_call(
        bus_, destination.c_str(), path.c_str(), fprintd::deviceInterface, method, args, nullptr,
        G_DBUS_CALL_FLAGS_NONE, limitMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Call>> call(static_cast<std::shared_ptr<Call>*>(data));
          GErrorPtr error;
          (*call)->reply.reset(
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, GErrorOut(error)));
          (*call)->error = std::move(error);
          (*call)->done = true;
        },
        new std::shared_ptr<Call>(call));
    return call;
  }

  // Every reply lands by its call's limit: wait for them, so that none is left on a context that
  // nobody turns any more.
  void drain(GMainContext* context) {
    turnUntil(context, after(lateReplyLimitMs + 1000), [&] {
      for (const auto& call : started_)
        if (!call->done) return false;
      return true;
    });
  }

 private:
  GDBusConnection* bus_;
  std::vector<std::shared_ptr<Call>> started_;
};

GVariantPtr callNow(GDBusConnection* bus, const std::string& destination, const char* path,
                    const char* interface, const char* method, GVariant* args,
                    const char* replyType, int limitMs, GCancellable* cancellable) {
  GErrorPtr error;
  return GVariantPtr(g_dbus_connection_call_sync(
      bus, destination.c_str(), path, interface, method, args,
      replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, limitMs,
      cancellable, GErrorOut(error)));
}

// What fprintd has said so far; filled on the check thread's context.
struct Events {
  std::optional<bool> result;
  bool vanished = false;
  std::function<void(const std::string&)> retry;
};

void onVerifyStatus(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                    GVariant* parameters, gpointer data) {
  auto& events = **static_cast<std::shared_ptr<Events>*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sb)"))) return;
  const gchar* status = nullptr;
  gboolean done = FALSE;
  g_variant_get(parameters, "(&sb)", &status, &done);
  // Only verify-match passes; retry results come with done unset and the check goes on.
  if (done) {
    if (!events.result) events.result = g_strcmp0(status, "verify-match") == 0;
  } else if (events.retry) {
    events.retry(status);
  }
}

void onNameOwnerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant*, gpointer data) {
  // Subscribed for fprintd's unique name alone, which never gets a new owner: it has left.
  (**static_cast<std::shared_ptr<Events>*>(data)).vanished = true;
}

// Signal subscriptions of one check, ended with it.
class Subscriptions {
 public:
  Subscriptions(GDBusConnection* bus, GMainContext* context)
      : bus_(bus), context_(context), events_(std::make_shared<Events>()) {}
  ~Subscriptions() {
    for (guint id : ids_) g_dbus_connection_signal_unsubscribe(bus_, id);
    // GDBus frees a subscription's data from this thread's context after the unsubscription:
    // turn it until all are freed, or they would be lost with the context.
    for (int turns = 0; events_.use_count() > 1 && turns < 1000; ++turns)
      g_main_context_iteration(context_, FALSE);
  }
  Subscriptions(const Subscriptions&) = delete;
  Subscriptions& operator=(const Subscriptions&) = delete;

  Events& events() { return *events_; }
  void add(const std::string& sender, const char* interface, const char* member,
           const std::string& path, const char* arg0, GDBusSignalCallback callback) {
    ids_.push_back(g_dbus_connection_signal_subscribe(
        bus_, sender.c_str(), interface, member, path.c_str(), arg0, G_DBUS_SIGNAL_FLAGS_NONE,
        callback, new std::shared_ptr<Events>(events_),
        [](gpointer data) { delete static_cast<std::shared_ptr<Events>*>(data); }));
  }

 private:
  GDBusConnection* bus_;
  GMainContext* context_;
  std::shared_ptr<Events> events_;
  std::vector<guint> ids_;
};

// The check's answer, given once; no answer yet on the way out means no.
class Answer {
 public:
  explicit Answer(const std::function<void(bool)>& settled) : settled_(settled) {}
  ~Answer() { (*this)(false); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  void operator()(bool passed) {
    if (given_) return;
    given_ = true;
    if (settled_) settled_(passed);
  }

 private:
  const std::function<void(bool)>& settled_;
  bool given_ = false;
};

// From the claim on: the reader is ours, so results count, and only those that fprintd itself
// sends (one broadcast before our claim was another client's; anyone else may send a lookalike).
// Gives whether VerifyStart may have started a verification (then VerifyStop is owed).
bool verifyClaimed(const Verification& check, Calls& calls,
                   Subscriptions& subscriptions, Events& events, const std::string& fprintdName,
                   const std::string& device, Answer& answer) {
  subscriptions.add(fprintdName, fprintd::deviceInterface, "VerifyStatus", device, nullptr,
                    onVerifyStatus);
  if (check.cancelled->load()) return false;
  auto start = calls.start(fprintdName, device, "VerifyStart", g_variant_new("(s)", "any"),
                           callTimeoutMs);
  // A result may come before VerifyStart's reply; it is kept until then.
  turnUntil(check.context, forever,
            [&] { return start->done || events.vanished || check.cancelled->load(); });
  const bool verifying = !start->refusedByFprintd();
  if (!start->reply) return verifying;
  // The verification has started: now, and only now, the person is asked for a finger.
  if (!events.result && check.started) check.started();
  turnUntil(check.context, forever,
            [&] { return events.result || events.vanished || check.cancelled->load(); });
  answer(events.result.value_or(false) && !check.cancelled->load());
  return verifying;
}

}  // namespace

// fprintd's sequence: the device (the bus starts fprintd if need be) and the unique name of the
// fprintd that answered; Claim; VerifyStatus from that name; VerifyStart; a final result;
// VerifyStop; Release. A cancelled check stops waiting at once but still stops and releases.
void runVerification(const Verification& check) {
  Answer answer(check.settled);
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(
      g_bus_get_sync(G_BUS_TYPE_SYSTEM, check.cancellable, GErrorOut(error)));
  if (!bus) return;
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  auto device = callNow(bus.get(), fprintd::busName, fprintd::managerPath,
                        fprintd::managerInterface, "GetDefaultDevice", nullptr, "(o)",
                        callTimeoutMs, check.cancellable);
  if (!device) return;
  const gchar* devicePath = nullptr;
  g_variant_get(device.get(), "(&o)", &devicePath);
  const std::string devicePathText(devicePath);
  auto owner = callNow(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", fprintd::busName),
                       "(s)", cleanupCallTimeoutMs, check.cancellable);
  if (!owner) return;
  const gchar* ownerName = nullptr;
  g_variant_get(owner.get(), "(&s)", &ownerName);
  const std::string fprintdName(ownerName);

  Calls calls(bus.get());
  {
    Subscriptions subscriptions(bus.get(), check.context);
    Events& events = subscriptions.events();
    events.retry = check.retry;
    subscriptions.add("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                      "/org/freedesktop/DBus", fprintdName.c_str(), onNameOwnerChanged);
    // Claim has a long limit of its own on the bus, so that a late reply is still seen; we wait
    // for it only as long as for any other call.
    auto claim = calls.start(fprintdName, devicePathText, "Claim", g_variant_new("(s)", ""),
                             lateReplyLimitMs);
    turnUntil(check.context, after(callTimeoutMs), [&] {
      return claim->done || events.vanished || check.cancelled->load();
    });
    bool verifying = false;
    if (claim->reply) {
      verifying = verifyClaimed(check, calls, subscriptions, events, fprintdName,
                                devicePathText, answer);
    } else {
      // No claim yet: the check fails now. A Claim that replies late still holds the reader,
      // so its reply is awaited, and the reader released unless fprintd refused the Claim.
      answer(false);
      turnUntil(check.context, after(lateReplyLimitMs + 1000),
                [&] { return claim->done || events.vanished; });
      if (claim->refusedByFprintd()) return calls.drain(check.context);
    }
    answer(false);
    if (!events.vanished) {
      if (verifying)
        callNow(bus.get(), fprintdName, devicePathText.c_str(), fprintd::deviceInterface,
                "VerifyStop", nullptr, nullptr, cleanupCallTimeoutMs, nullptr);
      callNow(bus.get(), fprintdName, devicePathText.c_str(), fprintd::deviceInterface, "Release",
              nullptr, nullptr, cleanupCallTimeoutMs, nullptr);
    }
    calls.drain(check.context);
  }
}

}  // namespace vtl::fingerprint
