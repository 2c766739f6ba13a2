// The window host on GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <list>
#include <optional>

#include "platform/dispatcher.h"
#include "platform/glib_ptr.h"
#include "platform/main_turn.h"
#include "platform/origin.h"
#include "platform/page_scripts.h"
#include "platform/windowhost.h"

namespace vtl {

namespace {

void addUserScript(WebKitUserContentManager* manager, const std::string& source,
                   const char* world = nullptr) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

struct WindowHost::Impl {
  GtkWindow* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GMainLoop* loop = nullptr;
  bool mapped = false;
  bool closed = false;
  bool closable = false;
  std::string extraCaFile;
  std::string bindingOrigin;
  std::pair<int, int> frameTarget{0, 0};  // outer frame size asked for by setSize
  std::optional<std::pair<int, int>> fitBorders;  // frame borders the last fit used
  gint64 fitUntil = 0;
  binding::BindingTable bindings;

  struct QueuedWork {
    Impl* host;
    std::function<void()> work;
    guint source = 0;
  };
  // One idle source per item, so that work queued during a nested wait (a fingerprint check)
  // still runs inside that wait.
  std::list<QueuedWork> queue;

  void queueWork(std::function<void()> work) {
    auto& item = queue.emplace_back(QueuedWork{this, std::move(work)});
    auto position = std::prev(queue.end());
    auto* token = new std::list<QueuedWork>::iterator(position);
    item.source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto it = *static_cast<std::list<QueuedWork>::iterator*>(data);
          auto work = std::move(it->work);
          it->host->queue.erase(it);
          work();
          return G_SOURCE_REMOVE;
        },
        token, [](gpointer data) { delete static_cast<std::list<QueuedWork>::iterator*>(data); });
    g_main_context_wakeup(nullptr);
  }

  void drainQueue() {
    while (!queue.empty()) {
      auto work = std::move(queue.front().work);
      const guint source = queue.front().source;
      queue.pop_front();
      g_source_remove(source);
      work();
    }
  }

  bool fromBindingOrigin() const {
    const gchar* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return !bindingOrigin.empty() && uri != nullptr && originOf(uri) == bindingOrigin;
  }

  void receiveCall(std::string token, std::string message) {
    queueWork([this, token = std::move(token), message = std::move(message)] {
      auto reply = binding::dispatch(bindings, message);
      if (!reply) return;
      queueWork([this, token, reply = std::move(*reply)] { deliverReply(token, reply); });
    });
  }

  void deliverReply(const std::string& token, const binding::Reply& reply) {
    // A document of another origin never sees a reply, even one addressed to a call it inherited.
    if (closed || !fromBindingOrigin()) return;
    const nlohmann::json detail = {token, reply.id, reply.status, reply.json};
    const std::string script = pagescripts::deliver(
        detail.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, pagescripts::worldName, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // Sizes the window so that its outer frame, title bar included, has the asked size, and centres
  // it on its monitor's work area. The window manager changes the frame's borders when the window
  // becomes resizable (a resize handle appears), so the fit is redone when the borders change,
  // for a short while after the size was set; later changes are the user's own.
  void fitFrame() {
    if (!window || frameTarget.first <= 0 || g_get_monotonic_time() > fitUntil) return;
    const auto [width, height] = frameTarget;
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
    std::pair<int, int> borders{0, 0};
    if (gdkWindow) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdkWindow, &frame);
      borders = {frame.width - gdk_window_get_width(gdkWindow),
                 frame.height - gdk_window_get_height(gdkWindow)};
      if (borders.first < 0 || borders.second < 0) borders = {0, 0};
    }
    // Where GTK draws the frame itself (Wayland), the title bar it adds lies outside the size
    // asked for; the compositor's own extents are then none.
    borders.second += clientTitlebarHeight(window);
    if (fitBorders && *fitBorders == borders) return;  // the resize asked for is on its way
    fitBorders = borders;
    gtk_window_resize(window, width - borders.first, height - borders.second);

    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* monitor = gdkWindow ? gdk_display_get_monitor_at_window(display, gdkWindow)
                                    : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  }
  static constexpr gint64 fitWindowUs = 2 * G_USEC_PER_SEC;

  // The height of the title bar GTK draws for a client-side frame: the window's internal child
  // beside its content. None with a window manager's frame.
  static int clientTitlebarHeight(GtkWindow* window) {
    struct Search {
      GtkWidget* content;
      int height = 0;
    } search{gtk_bin_get_child(GTK_BIN(window))};
    gtk_container_forall(GTK_CONTAINER(window), [](GtkWidget* child, gpointer data) {
      auto* search = static_cast<Search*>(data);
      if (child != search->content && gtk_widget_get_visible(child))
        search->height = std::max(search->height, gtk_widget_get_allocated_height(child));
    }, &search);
    return search.height;
  }

  // --- signal handlers ---

  static gboolean onFrameChanged(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->fitFrame();
    return FALSE;
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    return static_cast<Impl*>(data)->closable ? FALSE : TRUE;  // not closable until sized
  }
  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->closed = true;
    self->window = nullptr;
    self->view = nullptr;
    if (self->loop) g_main_loop_quit(self->loop);
  }
  static gboolean onMap(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Impl*>(data)->mapped = true;
    return FALSE;
  }
  static void onRealize(GtkWidget* widget, gpointer data) {
    if (!static_cast<Impl*>(data)->closable)
      gdk_window_set_functions(gtk_widget_get_window(widget), GDK_FUNC_MOVE);
  }
  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->fromBindingOrigin()) return;
    // The relay posts [token of its document, call message].
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_array(value)) return;
    GObjectPtr<JSCValue> token(jsc_value_object_get_property_at_index(value, 0));
    GObjectPtr<JSCValue> message(jsc_value_object_get_property_at_index(value, 1));
    if (!jsc_value_is_string(token.get()) || !jsc_value_is_string(message.get())) return;
    GCharPtr tokenText(jsc_value_to_string(token.get()));
    GCharPtr messageText(jsc_value_to_string(message.get()));
    self->receiveCall(tokenText ? tokenText.get() : "", messageText ? messageText.get() : "");
  }

  // The host's own file chooser: application-modal, not attached to the window.
  static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser),
                                         webkit_file_chooser_request_get_select_multiple(request));
    g_object_ref(request);
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response,
                                                         gpointer data) {
      auto* request = static_cast<WebKitFileChooserRequest*>(data);
      if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        GPtrArray* names = g_ptr_array_new_with_free_func(g_free);
        for (GSList* f = files; f; f = f->next) g_ptr_array_add(names, f->data);
        g_ptr_array_add(names, nullptr);
        webkit_file_chooser_request_select_files(request,
                                                 reinterpret_cast<const gchar* const*>(names->pdata));
        g_ptr_array_unref(names);
        g_slist_free(files);
      } else {
        webkit_file_chooser_request_cancel(request);
      }
      g_object_unref(request);
      g_object_unref(dialog);
    }), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return TRUE;
  }

  // With an extra CA configured, a certificate that chains to it (host name included) is
  // accepted for its host; every other certificate error stays an error.
  static gboolean onTlsError(WebKitWebView* view, gchar* failingUri, GTlsCertificate* certificate,
                             GTlsCertificateFlags, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->extraCaFile.empty()) return FALSE;
    GErrorPtr error;
    GObjectPtr<GTlsDatabase> database(
        g_tls_file_database_new(self->extraCaFile.c_str(), GErrorOut(error)));
    if (!database) return FALSE;
    GUri* parsed = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return FALSE;
    const std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    g_uri_unref(parsed);
    GObjectPtr<GSocketConnectable> identity(g_network_address_new(host.c_str(), 0));
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(
        database.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(),
        nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
    if (flags != 0) return FALSE;
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate,
                                                      host.c_str());
    webkit_web_view_load_uri(view, failingUri);
    return TRUE;
  }
};

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<WindowHost> WindowHost::create(const WindowOptions& options) {
  // The desktop pairs the window with its launcher entry and icon by these names.
  if (!options.applicationId.empty()) g_set_prgname(options.applicationId.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  if (!options.applicationId.empty()) {
    gdk_set_program_class(options.applicationId.c_str());
    gtk_window_set_default_icon_name(options.applicationId.c_str());
  }
  auto impl = std::make_unique<Impl>();
  impl->extraCaFile = options.extraCaFile;

  impl->content = webkit_user_content_manager_new();
  impl->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", impl->content, nullptr));
  g_object_unref(impl->content);  // the view holds it

  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  webkit_settings_set_enable_developer_extras(settings, options.debug);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);

  // The channel's page side exists before any binding, in every top-level document.
  addUserScript(impl->content, pagescripts::channel());
  g_signal_connect(impl->content, "script-message-received::external",
                   G_CALLBACK(Impl::onScriptMessage), impl.get());
  webkit_user_content_manager_register_script_message_handler_in_world(
      impl->content, pagescripts::handlerName, pagescripts::worldName);

  g_signal_connect(impl->view, "run-file-chooser", G_CALLBACK(Impl::onFileChooser), impl.get());
  g_signal_connect(impl->view, "load-failed-with-tls-errors", G_CALLBACK(Impl::onTlsError),
                   impl.get());

  impl->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_resizable(impl->window, FALSE);
  gtk_window_set_deletable(impl->window, FALSE);
  gtk_window_set_default_size(impl->window, 800, 600);
  if (options.parent) gtk_window_set_transient_for(impl->window, GTK_WINDOW(options.parent));
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(Impl::onDelete), impl.get());
  g_signal_connect(impl->window, "destroy", G_CALLBACK(Impl::onDestroy), impl.get());
  g_signal_connect(impl->window, "map-event", G_CALLBACK(Impl::onMap), impl.get());
  g_signal_connect(impl->window, "realize", G_CALLBACK(Impl::onRealize), impl.get());
  g_signal_connect(impl->window, "configure-event", G_CALLBACK(Impl::onFrameChanged), impl.get());
  g_signal_connect(impl->window, "property-notify-event", G_CALLBACK(Impl::onFrameChanged),
                   impl.get());

  gtk_widget_show_all(GTK_WIDGET(impl->window));
  gtk_window_present(impl->window);
  // The frame's size is known only once the window manager has mapped the window.
  Impl* raw = impl.get();
  turnMainContextUntil([raw] { return raw->mapped || raw->closed; }, 2000);
  return std::unique_ptr<WindowHost>(new WindowHost(std::move(impl)));
}

WindowHost::~WindowHost() {
  impl_->drainQueue();
  if (!impl_->closed && impl_->window) gtk_widget_destroy(GTK_WIDGET(impl_->window));
  // Let the destruction reach the window system before the host goes; bounded, since the web
  // engine may always have something ready.
  for (int turns = 0; turns < 100 && g_main_context_pending(nullptr); ++turns)
    g_main_context_iteration(nullptr, FALSE);
}

void WindowHost::setTitle(const std::string& title) {
  if (impl_->window) gtk_window_set_title(impl_->window, title.c_str());
}

void WindowHost::setSize(int width, int height, SizeHint hint) {
  GtkWindow* window = impl_->window;
  if (!window) return;
  impl_->closable = true;
  gtk_window_set_deletable(window, TRUE);
  gtk_window_set_resizable(window, hint != SizeHint::Fixed);

  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  switch (hint) {
    case SizeHint::None: gtk_window_set_geometry_hints(window, nullptr, nullptr, GdkWindowHints(0)); break;
    case SizeHint::Min: gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE); break;
    case SizeHint::Max: gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE); break;
    case SizeHint::Fixed: break;
  }

  if (GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_set_functions(gdkWindow, GDK_FUNC_ALL);
  impl_->frameTarget = {width, height};
  impl_->fitBorders.reset();
  impl_->fitUntil = g_get_monotonic_time() + Impl::fitWindowUs;
  impl_->fitFrame();
}

void* WindowHost::nativeWindow() const { return impl_->window; }

void WindowHost::navigate(const std::string& address) {
  if (impl_->view) webkit_web_view_load_uri(impl_->view, address.empty() ? "about:blank" : address.c_str());
}

void WindowHost::run() {
  if (impl_->closed) return;
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
  g_main_loop_unref(impl_->loop);
  impl_->loop = nullptr;
}

void WindowHost::dispatch(std::function<void()> work) { impl_->queueWork(std::move(work)); }

void WindowHost::setBindingOrigin(const std::string& origin) {
  if (!impl_->bindingOrigin.empty() || origin.empty()) return;  // set once, for good
  impl_->bindingOrigin = origin;
  addUserScript(impl_->content, pagescripts::relay(origin), pagescripts::worldName);
  if (impl_->view)
    webkit_web_view_evaluate_javascript(impl_->view, pagescripts::relay(origin).c_str(), -1,
                                        pagescripts::worldName, nullptr, nullptr, nullptr, nullptr);
}

void WindowHost::bind(const std::string& name, binding::BoundFunction function) {
  impl_->bindings.add(name, std::move(function));
  const std::string script = pagescripts::boundFunction(name, impl_->bindingOrigin);
  addUserScript(impl_->content, script);
  evaluate(script);  // the document current at binding time gets it too
}

void WindowHost::evaluate(const std::string& script) {
  if (impl_->view)
    webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace vtl
