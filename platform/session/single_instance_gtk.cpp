// One console per session on Linux: GApplication uniqueness on the session bus. A later launch
// asks the first one, through its "present" action, to bring its window to the front.
#include <gio/gio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>

#include "platform/base/glib_ptr.h"
#include "platform/base/main_turn.h"
#include "platform/session/single_instance.h"

namespace vtl {

namespace {

// A session bus that is asked to answer quickly; a silent one leaves this launch on its own.
constexpr gint64 busWaitMs = 1000;

// Only a bus that is already there: GLib would otherwise start one through X11 autolaunch,
// whose daemon outlives the program.
bool sessionBusConfigured() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return !g_str_has_prefix(address, "disabled:");
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  GCharPtr socket(g_build_filename(runtime, "bus", nullptr));
  return g_file_test(socket.get(), G_FILE_TEST_EXISTS);
}

// Connects to the session bus while turning the main context, so that the wait has a bound.
// The connection is GLib's shared one, which GApplication then uses without waiting again.
GObjectPtr<GDBusConnection> sessionBus() {
  struct Wait {
    GDBusConnection* bus = nullptr;
    bool done = false;
  };
  auto* wait = new Wait;
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SESSION, cancellable.get(),
            [](GObject*, GAsyncResult* result, gpointer data) {
              auto* wait = static_cast<Wait*>(data);
              wait->bus = g_bus_get_finish(result, nullptr);
              if (wait->done) {  // given up on: only the result is left to release
                if (wait->bus) g_object_unref(wait->bus);
                delete wait;
                return;
              }
              wait->done = true;
            },
            wait);
  if (!turnMainContextUntil([wait] { return wait->done; }, busWaitMs)) {
    wait->done = true;  // the callback, still to come, releases it
    g_cancellable_cancel(cancellable.get());
    return nullptr;
  }
  GObjectPtr<GDBusConnection> bus(wait->bus);
  delete wait;
  // A session bus that goes away must not take the open console with it.
  if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

// The launcher's token for this launch: it ends the launch feedback and lets the window manager
// give the window focus.
std::string launchToken() {
  for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
    const char* value = g_getenv(name);
    if (value && *value && g_utf8_validate(value, -1, nullptr)) return value;
  }
  return "";
}

void bringToFront(GtkWindow* window, const std::string& token) {
  if (!token.empty()) {
    // Takes the launch's time as the user's last action, and ends that launch's feedback.
    gtk_window_set_startup_id(window, token.c_str());
    gtk_window_present(window);
    return;
  }
  guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  // Started from a terminal there is no token: the launch itself is the user's action, now.
  GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) timestamp = gdk_x11_get_server_time(gdkWindow);
#endif
  gtk_window_present_with_time(window, timestamp);
}

}  // namespace

struct SingleInstance::Impl {
  GObjectPtr<GApplication> application;
  bool handedOver = false;
  GtkWindow* window = nullptr;  // not owned: forgotten when GTK destroys it
  gulong destroyHandler = 0;
  bool presentPending = false;  // asked for before the window existed
  std::string pendingToken;

  ~Impl() {
    if (window) g_signal_handler_disconnect(window, destroyHandler);
  }

  void present(std::string token) {
    if (window) return bringToFront(window, token);
    presentPending = true;
    pendingToken = std::move(token);
  }

  static void onPresent(GSimpleAction*, GVariant* parameter, gpointer data) {
    static_cast<Impl*>(data)->present(parameter ? g_variant_get_string(parameter, nullptr) : "");
  }
  static void onActivate(GApplication*, gpointer data) { static_cast<Impl*>(data)->present(""); }
  static void onWindowDestroyed(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->window = nullptr; }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

SingleInstance SingleInstance::claim(const char* applicationId) {
  auto impl = std::make_unique<Impl>();
  if (!sessionBusConfigured() || !g_application_id_is_valid(applicationId))
    return SingleInstance(std::move(impl));
  auto bus = sessionBus();
  if (!bus) return SingleInstance(std::move(impl));

  GObjectPtr<GApplication> application(g_application_new(applicationId, G_APPLICATION_DEFAULT_FLAGS));
  GObjectPtr<GSimpleAction> present(g_simple_action_new("present", G_VARIANT_TYPE_STRING));
  g_signal_connect(present.get(), "activate", G_CALLBACK(Impl::onPresent), impl.get());
  g_action_map_add_action(G_ACTION_MAP(application.get()), G_ACTION(present.get()));
  g_signal_connect(application.get(), "activate", G_CALLBACK(Impl::onActivate), impl.get());

  GErrorPtr error;
  if (!g_application_register(application.get(), nullptr, GErrorOut(error)))
    return SingleInstance(std::move(impl));  // no uniqueness, but a console all the same

  if (g_application_get_is_remote(application.get())) {
    g_action_group_activate_action(G_ACTION_GROUP(application.get()), "present",
                                   g_variant_new_string(launchToken().c_str()));
    // The request is only queued: make sure it has left before this process ends.
    g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    impl->handedOver = true;
  }
  impl->application = std::move(application);
  return SingleInstance(std::move(impl));
}

bool SingleInstance::handedOver() const { return impl_->handedOver; }

void SingleInstance::attach(void* nativeWindow) {
  if (impl_->window || !nativeWindow) return;
  impl_->window = GTK_WINDOW(nativeWindow);
  impl_->destroyHandler = g_signal_connect(impl_->window, "destroy",
                                           G_CALLBACK(Impl::onWindowDestroyed), impl_.get());
  if (impl_->presentPending) {
    impl_->presentPending = false;
    bringToFront(impl_->window, impl_->pendingToken);
  }
}

}  // namespace vtl
