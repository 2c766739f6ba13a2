#include "platform/window/web_engine_gtk.h"

#include <gio/gio.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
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

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// What the drawing is decided from: no GL context (that alone would cost start-up tens of
// milliseconds), only names in /dev and /sys, and the environment.
DrawingFacts drawingFacts() {
  namespace fs = std::filesystem;
  DrawingFacts facts;
  facts.engineVariableSet = std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") ||
                            std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  facts.libglAlwaysSoftware = variable("LIBGL_ALWAYS_SOFTWARE");
  facts.galliumDriver = variable("GALLIUM_DRIVER");
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename();
    if (name.rfind("renderD", 0) != 0 || access(entry.path().c_str(), R_OK | W_OK) != 0) continue;
    std::error_code unknown;
    const auto driver = fs::read_symlink("/sys/class/drm/" + name + "/device/driver", unknown);
    facts.renderNodeDrivers.push_back(unknown ? std::string("unknown") : driver.filename().string());
  }
  return facts;
}

// Mesa's own EGL vendor file, where libglvnd looks for vendors: the one that has a software
// rasteriser whatever GPU driver is installed beside it.
std::optional<std::string> mesaEglVendor() {
  namespace fs = std::filesystem;
  for (const char* folder : {"/etc/glvnd/egl_vendor.d", "/usr/share/glvnd/egl_vendor.d"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename();
      if (name.find("mesa") != std::string::npos && name.size() > 5 &&
          name.compare(name.size() - 5, 5, ".json") == 0)
        return entry.path().string();
    }
  }
  return std::nullopt;
}

// The environment that the next web processes inherit (and the UI process reads from here on).
// Set on the main thread, before the probe's thread starts or after it has ended, between web
// processes (the environment is not safe to change while another thread reads it); WebKit reads
// these variables as a process starts, not while it runs.
void drawInEnvironment(Drawing drawing) {
  if (drawing == Drawing::EngineDefault || drawing == Drawing::GpuCompositing) return;
  // Without GPU compositing, WebKit's DMA-BUF renderer still makes a GL display in the UI
  // process, where a driver that fails aborts the console itself; without it, nothing there does.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
  if (drawing != Drawing::SoftwareOnly) return;
  // The web process makes a GL display even with the policy "never": a broken vendor library or
  // a missing Mesa driver aborts it. Mesa's software rasteriser, by Mesa's own vendor, does not.
  g_setenv("LIBGL_ALWAYS_SOFTWARE", "1", TRUE);
  g_unsetenv("GALLIUM_DRIVER");
  g_unsetenv("MESA_LOADER_DRIVER_OVERRIDE");
  if (const auto vendor = mesaEglVendor()) {
    g_setenv("__EGL_VENDOR_LIBRARY_FILENAMES", vendor->c_str(), TRUE);
    g_unsetenv("__EGL_VENDOR_LIBRARY_DIRS");
  }
}

// The drawing decided at start, with its environment set.
Drawing startDrawing() {
  static const Drawing drawing = [] {
    const Drawing decided = drawingAtStart(drawingFacts());
    drawInEnvironment(decided);
    return decided;
  }();
  return drawing;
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

void WebEngine::decideDrawing() { startDrawing(); }

WebEngine& WebEngine::start() {
  static WebEngine* engine = [] {
    auto* made = new WebEngine;  // lives as long as the process, as the engine's context does
    made->drawing_ = startDrawing();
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
  if (std::exchange(environmentDue_, false)) drawInEnvironment(drawing_);
  switch (confinement_) {
    case Confinement::Ready: load(); break;
    case Confinement::Pending: waiting_ = std::move(load); break;
    case Confinement::Unavailable: break;
  }
}

void WebEngine::drawOn(WebKitSettings* settings) const {
  if (drawing_ == Drawing::NoGpuCompositing || drawing_ == Drawing::SoftwareOnly)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

bool WebEngine::earlyEnd() {
  const auto next = drawingAfterEarlyEnd(drawing_);
  if (!next) return false;
  drawing_ = *next;
  environmentDue_ = true;
  return true;
}

void WebEngine::checked(bool ready) {
  confinement_ = ready ? Confinement::Ready : Confinement::Unavailable;
  if (auto load = std::exchange(waiting_, nullptr); load && ready) load();
}

}  // namespace vtl
