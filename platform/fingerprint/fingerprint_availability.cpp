#include "platform/fingerprint/fingerprint_availability.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "platform/fingerprint/fingerprint_bus.h"
#include "platform/base/glib_ptr.h"

namespace vtl::fingerprint {
namespace {

// For the whole question: the connection to the system bus, and the start of fprintd by the bus.
constexpr gint64 deadlineMs = 3000;

// Answered once: by fprintd, or by the deadline, whichever comes first. A bus that accepts the
// connection and then says nothing must not leave the question (and the calls behind it) waiting.
struct Question {
  std::function<void(bool)> answer;
  gint64 deadline = g_get_monotonic_time() + deadlineMs * 1000;
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  guint timer = 0;

  void settle(bool available) {
    if (timer) g_source_remove(timer);
    timer = 0;
    g_cancellable_cancel(cancellable.get());
    if (auto settled = std::move(answer)) settled(available);
  }
  int remainingMs() const {
    return static_cast<int>(std::max<gint64>(1, (deadline - g_get_monotonic_time()) / 1000));
  }
};
using QuestionRef = std::shared_ptr<Question>;

// Each step's callback owns a reference to the question; the last one frees it.
gpointer hold(const QuestionRef& question) { return new QuestionRef(question); }
QuestionRef take(gpointer data) {
  std::unique_ptr<QuestionRef> held(static_cast<QuestionRef*>(data));
  return *held;
}

void onFingers(GObject* bus, GAsyncResult* result, gpointer data) {
  const QuestionRef question = take(data);
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, GErrorOut(error)));
  bool enrolled = false;
  if (reply) {
    GVariantPtr fingers(g_variant_get_child_value(reply.get(), 0));
    enrolled = g_variant_n_children(fingers.get()) > 0;
  }
  question->settle(enrolled);
}

void onDevice(GObject* bus, GAsyncResult* result, gpointer data) {
  const QuestionRef question = take(data);
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, GErrorOut(error)));
  if (!reply) return question->settle(false);
  const gchar* device = nullptr;
  g_variant_get(reply.get(), "(&o)", &device);
  g_dbus_connection_call(G_DBUS_CONNECTION(bus), fprintd::busName, device, fprintd::deviceInterface,
                         "ListEnrolledFingers", g_variant_new("(s)", g_get_user_name()),
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, question->remainingMs(),
                         question->cancellable.get(), onFingers, hold(question));
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  const QuestionRef question = take(data);
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, GErrorOut(error)));
  if (!bus || g_dbus_connection_is_closed(bus.get())) return question->settle(false);
  // The shared connection must not take the process down when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  if (!question->answer) return;
  // No NO_AUTO_START flag: a fprintd that has exited while idle is started by the bus.
  g_dbus_connection_call(bus.get(), fprintd::busName, fprintd::managerPath, fprintd::managerInterface,
                         "GetDefaultDevice", nullptr, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                         question->remainingMs(), question->cancellable.get(), onDevice, hold(question));
}

}  // namespace

void askAvailability(std::function<void(bool available)> answer) {
  auto question = std::make_shared<Question>();
  question->answer = std::move(answer);
  question->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, deadlineMs,
      [](gpointer data) -> gboolean {
        Question& self = **static_cast<QuestionRef*>(data);
        self.timer = 0;
        self.settle(false);
        return G_SOURCE_REMOVE;
      },
      hold(question), [](gpointer data) { delete static_cast<QuestionRef*>(data); });
  // Not cancelled at the deadline: the connection is the process's shared one, and other callers
  // may be waiting for it too. Its late arrival finds the question answered.
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, onBus, hold(question));
}

}  // namespace vtl::fingerprint
