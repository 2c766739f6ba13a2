// The window host on GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <optional>
#include <thread>
#include <utility>

#include "platform/window/call_channel_gtk.h"
#include "platform/window/frame_fit_gtk.h"
#include "platform/base/glib_ptr.h"
#include "platform/window/load_again.h"
#include "platform/window/print_gtk.h"
#include "platform/window/tls_trust_gtk.h"
#include "platform/window/web_engine_gtk.h"
#include "platform/window/windowhost.h"

namespace vtl {


struct WindowHost::Impl {
  GtkWindow* window = nullptr;  // owned by GTK's toplevel list until destroyed
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  bool closed = false;
  bool closable = false;
  std::unique_ptr<CallChannel> channel;
  std::unique_ptr<FrameFit> frameFit;
  std::unique_ptr<ExtraCaTrust> extraCa;
  GObjectPtr<WebKitWebContext> context;
  gulong downloadHandler = 0;
  std::string address;  // the last one navigated to: the console's, loaded again after a crash
  LoadAgain loadAgain;
  guint reloadTimer = 0;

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

  // --- signal handlers ---

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    return static_cast<Impl*>(data)->closable ? FALSE : TRUE;  // not closable until sized
  }
  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->closed = true;
    if (self->reloadTimer) g_source_remove(std::exchange(self->reloadTimer, 0));
    self->channel->close();  // no page call runs once the window is gone
    self->extraCa.reset();   // nor does a load that waited for its certificate
    self->window = nullptr;
    self->view = nullptr;
    if (self->loop) g_main_loop_quit(self->loop);
  }
  // The page's web process has ended (a crash, the kernel's out-of-memory killer, the engine's
  // memory limit): the window would stay blank for good. What the ended document had asked for
  // is settled, and the console address is loaded again: a few times a minute at most once its
  // page was drawn, once only for a process that never drew it (one that cannot start would
  // otherwise be started again and again). An end that the console asked for itself reloads
  // nothing.
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->closed || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    self->channel->documentEnded();
    if (self->reloadTimer) return;
    // Before the console address is known, the next load is the navigation itself.
    const auto decision = self->loadAgain.ended(LoadAgain::Clock::now());
    // One that never drew may have failed in the GPU path: the next one draws without it.
    if (decision && decision->beforeDrawn && WebEngine::start().earlyEnd())
      WebEngine::start().drawOn(webkit_web_view_get_settings(self->view));
    if (!decision || self->address.empty()) return;
    self->reloadTimer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(std::chrono::ceil<std::chrono::milliseconds>(decision->delay).count()),
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Impl*>(data);
          self->reloadTimer = 0;
          self->loadAgain.spend(LoadAgain::Clock::now());
          self->load(self->address);
          return G_SOURCE_REMOVE;
        },
        self, nullptr);
  }
  // The console page committed: once its process has lived a while on, it has drawn it.
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_COMMITTED && !self->address.empty())
      self->loadAgain.committed(LoadAgain::Clock::now());
  }
  void load(const std::string& target) {
    loadAgain.loadStarted();
    WebEngine::start().whenReady([this, target] {
      if (!view) return;
      if (extraCa) return extraCa->load(target);
      webkit_web_view_load_uri(view, target.c_str());
    });
  }
  // No page writes files on the person's disk: every download is cancelled before it has a
  // destination, as the macOS web view does when nobody decides for it.
  static void onDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
  }
  static void onRealize(GtkWidget* widget, gpointer data) {
    if (!static_cast<Impl*>(data)->closable)
      gdk_window_set_functions(gtk_widget_get_window(widget), GDK_FUNC_MOVE);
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
};

WindowHost::WindowHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

namespace {

// The host that prepare() built while the servers were probed, shown by the next create().
std::unique_ptr<WindowHost::Impl>& preparedHost() {
  static std::unique_ptr<WindowHost::Impl> host;
  return host;
}

bool initDisplay(const WindowOptions& options) {
  // The desktop pairs the window with its launcher entry and icon by these names.
  if (!options.applicationId.empty()) g_set_prgname(options.applicationId.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return false;
  if (!options.applicationId.empty()) {
    gdk_set_program_class(options.applicationId.c_str());
    gtk_window_set_default_icon_name(options.applicationId.c_str());
  }
  return true;
}

// The window with its web view and channel, all in place but not shown.
std::unique_ptr<WindowHost::Impl> buildHost(const WindowOptions& options) {
  auto impl = std::make_unique<WindowHost::Impl>();
  using Impl = WindowHost::Impl;
  WebEngine::start();  // before the first web view, so that no web process runs unconfined

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  GObjectPtr<WebKitWebView> view(WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr))));
  impl->view = view.get();
  WebKitSettings* settings = webkit_web_view_get_settings(impl->view);
  webkit_settings_set_enable_developer_extras(settings, options.debug);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_fullscreen(settings, TRUE);
  WebEngine::start().drawOn(settings);

  // The channel's page side exists before any binding, in every top-level document.
  impl->channel = std::make_unique<CallChannel>(impl->view, content.get());

  g_signal_connect(impl->view, "run-file-chooser", G_CALLBACK(Impl::onFileChooser), impl.get());
  g_signal_connect(impl->view, "web-process-terminated", G_CALLBACK(Impl::onWebProcessTerminated), impl.get());
  g_signal_connect(impl->view, "load-changed", G_CALLBACK(Impl::onLoadChanged), impl.get());
  refusePrinting(impl->view);
  impl->context.reset(WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(impl->view))));
  impl->downloadHandler =
      g_signal_connect(impl->context.get(), "download-started", G_CALLBACK(Impl::onDownload), nullptr);
  if (!options.extraCaFile.empty())
    impl->extraCa = std::make_unique<ExtraCaTrust>(impl->view, options.extraCaFile);

  impl->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_resizable(impl->window, FALSE);
  gtk_window_set_deletable(impl->window, FALSE);
  gtk_window_set_default_size(impl->window, 800, 600);
  if (options.parent) gtk_window_set_transient_for(impl->window, GTK_WINDOW(options.parent));
  gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));  // from here on, the window owns it
  g_signal_connect(impl->window, "delete-event", G_CALLBACK(Impl::onDelete), impl.get());
  g_signal_connect(impl->window, "destroy", G_CALLBACK(Impl::onDestroy), impl.get());
  g_signal_connect(impl->window, "realize", G_CALLBACK(Impl::onRealize), impl.get());
  impl->frameFit = std::make_unique<FrameFit>(impl->window);
  return impl;
}

// An empty document that only asks the network process to connect to the address's server: its
// TLS stack and trust store load, and the connection is made, while the probe runs, rather than on
// the console page's first request. No request is sent; a server that is not chosen sees a
// connection that goes unused, as it does from a browser's speculative connection.
std::string preconnectDocument(const std::string& address) {
  GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string document;
  const gchar* scheme = g_uri_get_scheme(uri);
  if (g_uri_get_host(uri) && (g_strcmp0(scheme, "https") == 0 || g_strcmp0(scheme, "http") == 0)) {
    GCharPtr origin(g_uri_join(G_URI_FLAGS_NONE, scheme, nullptr, g_uri_get_host(uri),
                               g_uri_get_port(uri), "", nullptr, nullptr));
    GCharPtr attribute(g_markup_escape_text(origin.get(), -1));
    document = std::string("<link rel=\"preconnect\" href=\"") + attribute.get() + "\">";
  }
  g_uri_unref(uri);
  return document;
}

}  // namespace

void WindowHost::prepare(const WindowOptions& options, const std::string& address,
                         std::function<void()> work) {
  // The work starts first and blocks its own thread only. The loop serves the engine's start
  // meanwhile, and ends when the work's last act, an idle source on this context, runs here.
  WebEngine::decideDrawing();  // sets the environment: before the work's thread exists
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread worker([&work, loop] {
    work();
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop, nullptr);
  });
  if (initDisplay(options)) {
    preparedHost() = buildHost(options);
    WebKitWebView* view = preparedHost()->view;
    // The network process starts now, and looks the console's host up on the way.
    if (GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr)) {
      if (g_uri_get_host(uri))
        webkit_web_context_prefetch_dns(webkit_web_view_get_context(view), g_uri_get_host(uri));
      g_uri_unref(uri);
    }
    // An empty document starts the web process and sets the view's page up in it, so that only
    // the navigation is left once the server is chosen. Loaded as data, it takes no place in the
    // view's history: going back from the console page leads nowhere.
    WebEngine::start().whenReady([view, document = preconnectDocument(address)] {
      webkit_web_view_load_html(view, document.c_str(), nullptr);
    });
  }
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  // What the work's thread allocated and freed (a TLS client's trust store) goes back to the
  // system now rather than stay resident in that thread's arena.
  malloc_trim(0);
}

std::unique_ptr<WindowHost> WindowHost::create(const WindowOptions& options) {
  auto impl = std::move(preparedHost());
  if (!impl) {
    if (!initDisplay(options)) return nullptr;
    impl = buildHost(options);
  }
  // No wait for the window manager here: the frame is fitted as its borders become known.
  gtk_widget_show_all(GTK_WIDGET(impl->window));
  gtk_window_present(impl->window);
  return std::unique_ptr<WindowHost>(new WindowHost(std::move(impl)));
}

WindowHost::~WindowHost() {
  WebEngine::start().forgetWaiting();
  impl_->drainQueue();
  g_signal_handler_disconnect(impl_->context.get(), impl_->downloadHandler);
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
  impl_->frameFit->start(width, height);
}

void* WindowHost::nativeWindow() const { return impl_->window; }

void WindowHost::navigate(const std::string& address) {
  if (!impl_->view) return;
  impl_->address = address.empty() ? "about:blank" : address;
  impl_->load(impl_->address);
}

void WindowHost::run() {
  if (impl_->closed) return;
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(impl_->loop);
  g_main_loop_unref(impl_->loop);
  impl_->loop = nullptr;
}

void WindowHost::dispatch(std::function<void()> work) { impl_->queueWork(std::move(work)); }

void WindowHost::setBindingOrigin(const std::string& origin) { impl_->channel->setOrigin(origin); }

void WindowHost::bind(const std::string& name, binding::BoundFunction function) {
  impl_->channel->bind(name, std::move(function));
}

void WindowHost::evaluate(const std::string& script) {
  if (impl_->view)
    webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace vtl
