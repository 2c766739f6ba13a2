#include "platform/window/web_engine_gtk.h"

#include <gio/gio.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/base/glib_ptr.h"

namespace vtl {

namespace {

// The programs WebKit starts its sandbox with; it names them by these paths.
constexpr const char* bubblewrap = "/usr/bin/bwrap";
constexpr const char* busProxy = "/usr/bin/xdg-dbus-proxy";

// WebKit's own switch, the person's last resort on a system that cannot run the sandbox: WebKit
// then starts its web process unconfined, by the person's choice, not the console's.
bool sandboxDisabledByPerson() {
  const char* value = std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS");
  return value && *value;
}

// WebKit mounts the Wayland compositor's socket as XDG_RUNTIME_DIR names it with WAYLAND_DISPLAY;
// a display given as an absolute path (a nested compositor, a session started by hand) would be
// missing from the sandbox, and the web process would die at its start. Mount that socket, and
// only it, unless it lies in the home folder, which stays out of the sandbox whole.
void mountAbsoluteWaylandSocket(WebKitWebContext* context) {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (!display || !g_path_is_absolute(display) || !g_file_test(display, G_FILE_TEST_EXISTS)) return;
  GCharPtr home(g_canonicalize_filename(g_get_home_dir(), nullptr));
  GCharPtr socket(g_canonicalize_filename(display, nullptr));
  const std::string homeFolder = std::string(home.get()) + "/";
  if (std::string(socket.get()).rfind(homeFolder, 0) == 0) return;
  webkit_web_context_add_path_to_sandbox(context, socket.get(), TRUE);
}

}  // namespace

WebEngine& WebEngine::start() {
  static WebEngine* engine = [] {
    auto* made = new WebEngine;  // lives as long as the process, as the engine's context does
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    mountAbsoluteWaylandSocket(context);
    if (sandboxDisabledByPerson()) {
      made->confinement_ = Confinement::Ready;
      return made;
    }
    // Where bubblewrap cannot make its namespaces (no user namespaces, a chroot, a security
    // policy that forbids them), WebKit aborts the whole program as it starts the bus proxy.
    // Run the proxy under bubblewrap with the namespaces WebKit asks for first: it fails the same
    // way, and bubblewrap says why on standard error. Asynchronous: the window is built meanwhile.
    GErrorPtr error;
    GObjectPtr<GSubprocess> check(g_subprocess_new(
        G_SUBPROCESS_FLAGS_STDOUT_SILENCE, GErrorOut(error), bubblewrap, "--unshare-pid",
        "--unshare-net", "--unshare-ipc", "--unshare-uts", "--die-with-parent", "--ro-bind", "/",
        "/", "--proc", "/proc", "--dev", "/dev", busProxy, "--version", nullptr));
    if (!check) {
      made->confinement_ = Confinement::Unavailable;
      return made;
    }
    g_subprocess_wait_check_async(
        check.get(), nullptr,
        [](GObject* process, GAsyncResult* result, gpointer data) {
          const bool ready = g_subprocess_wait_check_finish(G_SUBPROCESS(process), result, nullptr);
          static_cast<WebEngine*>(data)->checked(ready);
        },
        made);
    return made;
  }();
  return *engine;
}

void WebEngine::whenReady(std::function<void()> load) {
  switch (confinement_) {
    case Confinement::Ready: load(); break;
    case Confinement::Pending: waiting_ = std::move(load); break;
    case Confinement::Unavailable: break;
  }
}

void WebEngine::checked(bool ready) {
  confinement_ = ready ? Confinement::Ready : Confinement::Unavailable;
  if (auto load = std::exchange(waiting_, nullptr); load && ready) load();
}

}  // namespace vtl
