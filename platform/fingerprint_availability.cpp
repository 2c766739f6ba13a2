#include "platform/fingerprint_availability.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>

#include "platform/fingerprint_bus.h"
#include "platform/glib_ptr.h"

namespace vtl::fingerprint {
namespace {

// For the whole question, the start of fprintd by the bus included.
constexpr gint64 deadlineMs = 3000;

struct Question {
  std::function<void(bool)> answer;
  gint64 deadline = g_get_monotonic_time() + deadlineMs * 1000;

  int remainingMs() const {
    return static_cast<int>(std::max<gint64>(1, (deadline - g_get_monotonic_time()) / 1000));
  }
};

void onFingers(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, GErrorOut(error)));
  bool enrolled = false;
  if (reply) {
    GVariantPtr fingers(g_variant_get_child_value(reply.get(), 0));
    enrolled = g_variant_n_children(fingers.get()) > 0;
  }
  question->answer(enrolled);
}

void onDevice(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  GErrorPtr error;
  GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, GErrorOut(error)));
  if (!reply) return question->answer(false);
  const gchar* device = nullptr;
  g_variant_get(reply.get(), "(&o)", &device);
  const int limit = question->remainingMs();
  g_dbus_connection_call(G_DBUS_CONNECTION(bus), fprintd::busName, device, fprintd::deviceInterface,
                         "ListEnrolledFingers", g_variant_new("(s)", g_get_user_name()),
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, limit, nullptr, onFingers,
                         question.release());
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, GErrorOut(error)));
  if (!bus || g_dbus_connection_is_closed(bus.get())) return question->answer(false);
  // The shared connection must not take the process down when the bus goes away.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  // No NO_AUTO_START flag: a fprintd that has exited while idle is started by the bus.
  const int limit = question->remainingMs();
  g_dbus_connection_call(bus.get(), fprintd::busName, fprintd::managerPath,
                         fprintd::managerInterface, "GetDefaultDevice", nullptr,
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, limit, nullptr, onDevice,
                         question.release());
}

}  // namespace

void askAvailability(std::function<void(bool available)> answer) {
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, onBus, new Question{std::move(answer)});
}

}  // namespace vtl::fingerprint
