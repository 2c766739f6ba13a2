#!/usr/bin/python3
"""The console under KWin on Wayland (headless, Breeze), a compositor that draws the title bar of a
window that lets it: each row a KWin of its own, with its own settings and session bus. KWin's
scripting interface tells the outer frames; a reference window that takes KWin's title bar shows
the bar's height in that row; the close button of the console's title bar is pressed through the
accessibility bus, as a user's click would.

Usage: kwin_test.py CONSOLE        (exit status 77: KWin is missing or cannot start, so skipped)
"""
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from gi.repository import Gio, GLib

from desktop import WAIT, wait_for

TITLE = "Vantrel — Console"
APP = "org.vantrel.Console"
SIZE = (1400, 900)
SKIPPED = 77

# A title-bar font as KDE's settings store it (Qt's font description: family, point size, ...).
TALL_FONT = "Sans Serif,24,-1,5,50,0,0,0,0,0"
# Each row: its name, whether KWin runs as in a Plasma session (KDE_FULL_SESSION, with which it
# takes KDE's settings, fonts included, through KDE's Qt platform theme; without it, Qt's own
# defaults), and its settings: file name under the private XDG_CONFIG_HOME and its text.
BARE, PLASMA, TALL = "KWin alone", "Breeze in a Plasma session", "a larger title-bar font"
ROWS = [
    (BARE, False, {}),
    (PLASMA, True, {}),
    (TALL, True, {"kdeglobals": "[WM]\nactiveFont=%s\n" % TALL_FONT}),
]

# A plain GTK window of a known client size that takes the compositor's title bar.
REFERENCE_TITLE = "KWin reference"
REFERENCE_HEIGHT = 300
REFERENCE = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title=%r)
window.set_default_size(400, %d)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
""" % (REFERENCE_TITLE, REFERENCE_HEIGHT)

# Lists every window's caption and frame to the test's own object on the bus. KWin 6 names the
# list windowList, KWin 5 clientList.
REPORT_SCRIPT = """
var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
var found = [];
for (var i = 0; i < windows.length; ++i) {
  var g = windows[i].frameGeometry;
  found.push({caption: windows[i].caption, x: g.x, y: g.y, width: g.width, height: g.height});
}
callDBus(%r, "/org/vantrel/Frames", "org.vantrel.Frames", "Report", JSON.stringify(found));
"""
RECEIVER = """<node><interface name="org.vantrel.Frames">
  <method name="Report"><arg type="s" direction="in"/></method>
</interface></node>"""

# Run as a child on the row's session bus (the accessibility registry is found through it).
PRESS_CLOSE = """
import sys
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
sys.path.insert(0, %r)
from desktop import wait_for
# A button's role as AT-SPI names it: "push button" in Debian 12's (2.46), "button" in Debian 13's.
def find(node, depth=0):
    try:
        if node.get_role_name() in ("push button", "button") and node.get_name() in ("Close", "Fermer"):
            return node
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except gi.repository.GLib.Error:
        return None
    return next((f for f in (c and depth < 12 and find(c, depth + 1) for c in children) if f), None)
desktop = Atspi.get_desktop(0)
close = wait_for(lambda: next((find(app) for app in (desktop.get_child_at_index(i)
                                                    for i in range(desktop.get_child_count()))
                               if app and app.get_name() == %r), None),
                 "the close button of the console's title bar")
close.do_action(0)
""" % (os.path.dirname(os.path.abspath(__file__)), APP)


class CannotStart(Exception):
    pass


def end(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class KWinSession:
    """A headless KWin on a private session bus, its settings in a private XDG_CONFIG_HOME, and a
    connection of the test's own to that bus, which receives what KWin's scripts report."""

    names = itertools.count()

    def __init__(self, folder):
        self.processes = []
        self.connection = None
        self.folder = folder

    def open(self, binary, plasma, settings, row):
        runtime = os.path.join(self.folder, "runtime")
        config = os.path.join(self.folder, "config")
        os.mkdir(runtime, 0o700)
        os.mkdir(config)
        for name, text in settings.items():
            with open(os.path.join(config, name), "w") as f:
                f.write(text)

        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE, text=True)
        self.address = bus.stdout.readline().strip()
        if not self.address:
            raise CannotStart("no private session bus")
        base = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "NO_AT_BRIDGE")}
        base.update(DBUS_SESSION_BUS_ADDRESS=self.address, XDG_RUNTIME_DIR=runtime)
        self.env = base
        kwin_env = dict(base, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(self.folder, "data"),
                        XDG_CACHE_HOME=os.path.join(self.folder, "cache"))
        kwin_env.pop("KDE_FULL_SESSION", None)
        if plasma:
            kwin_env["KDE_FULL_SESSION"] = "true"
        self.log = os.path.join(self.folder, "kwin.log")
        with open(self.log, "w") as log:
            self.kwin = self.start([binary, "--virtual", "--width", "1920", "--height", "1080",
                                    "--no-lockscreen", "--socket", "wayland-vtl"],
                                   env=kwin_env, stdout=log, stderr=subprocess.STDOUT)
        self.socket = os.path.join(runtime, "wayland-vtl")

        self.connection = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.reports = []
        info = Gio.DBusNodeInfo.new_for_xml(RECEIVER).interfaces[0]
        self.connection.register_object("/org/vantrel/Frames", info, self.on_call, None, None)
        try:
            wait_for(lambda: self.kwin.poll() is not None or self.has_scripting(),
                     "KWin's scripting interface", timeout=WAIT)
        except AssertionError:
            pass
        if self.kwin.poll() is not None or not os.path.exists(self.socket):
            raise CannotStart("KWin did not start (%s): %s" % (row, self.log_tail()))

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, **kwargs)
        self.processes.append(process)
        return process

    def log_tail(self):
        with open(self.log, errors="replace") as log:
            return " | ".join(log.read().strip().splitlines()[-5:])

    def close(self):
        if self.connection and not self.connection.is_closed():
            self.connection.close_sync(None)
        for process in reversed(self.processes):
            end(process)
            if process.stdout:
                process.stdout.close()

    def on_call(self, connection, sender, path, interface, method, parameters, invocation):
        self.reports.append(json.loads(parameters.unpack()[0]))
        invocation.return_value(None)

    def call(self, path, interface, method, args, reply=None, timeout=5000):
        return self.connection.call_sync("org.kde.KWin", path, interface, method, args,
                                         GLib.VariantType(reply) if reply else None,
                                         Gio.DBusCallFlags.NONE, timeout, None)

    def has_scripting(self):
        try:
            xml = self.call("/Scripting", "org.freedesktop.DBus.Introspectable", "Introspect", None,
                            "(s)").unpack()[0]
        except GLib.Error:
            return False
        return "org.kde.kwin.Scripting" in xml

    def pump(self):
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def frames(self):
        """Caption → outer frame (x, y, width, height) of every window KWin manages."""
        name = "vtl-frames-%d" % next(self.names)
        script = os.path.join(self.folder, name + ".js")
        with open(script, "w") as f:
            f.write(REPORT_SCRIPT % self.connection.get_unique_name())
        script_id = self.call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                              GLib.Variant("(ss)", (script, name)), "(i)").unpack()[0]
        # KWin 6 publishes a loaded script as /Scripting/ScriptN, KWin 5 as /N.
        before = len(self.reports)
        for path in ("/Scripting/Script%d" % script_id, "/%d" % script_id):
            try:
                self.call(path, "org.kde.kwin.Script", "run", None)
                break
            except GLib.Error:
                continue
        try:
            wait_for(lambda: self.pump() or len(self.reports) > before, "KWin's report", timeout=10)
        finally:
            self.call("/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                      GLib.Variant("(s)", (name,)), "(b)")
        return {w["caption"]: (w["x"], w["y"], w["width"], w["height"]) for w in self.reports[-1]}


def near(size, expected, tolerance=2):
    return all(abs(s - e) <= tolerance for s, e in zip(size, expected))


class KWinTest(unittest.TestCase):
    def test_outer_frame_is_the_asked_size_whatever_kwin_title_bar(self):
        binary = self.kwin_binary()
        bars, cannot = {}, []
        for row, plasma, settings in ROWS:
            with self.subTest(row=row), tempfile.TemporaryDirectory() as folder:
                session = KWinSession(folder)
                try:
                    session.open(binary, plasma, settings, row)
                    bars[row] = self.check_row(row, session)
                except CannotStart as reason:
                    cannot.append(str(reason))
                finally:
                    session.close()
        # A row whose KWin did not start is not a pass: the whole test is then skipped.
        if cannot:
            raise unittest.SkipTest("; ".join(cannot))
        # The rows are not the same title bar twice: the larger font makes KWin's bar taller.
        if PLASMA in bars and TALL in bars:
            self.assertGreater(bars[TALL], bars[PLASMA], "title bars %s" % bars)

    def kwin_binary(self):
        """A copy of kwin_wayland without its file capability (cap_sys_resource), which a
        bounding set that lacks it refuses to exec; KWin's Qt plugin loads only under its own
        name, so the copy keeps it."""
        installed = shutil.which("kwin_wayland")
        if not installed:
            raise unittest.SkipTest("kwin_wayland is not installed")
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        binary = os.path.join(folder.name, "kwin_wayland")
        shutil.copy(installed, binary)  # the mode, not the extended attributes that hold capabilities
        return binary

    def check_row(self, row, session):
        env = dict(session.env, GDK_BACKEND="wayland", WAYLAND_DISPLAY=session.socket)
        reference = session.start(["/usr/bin/python3", "-c", REFERENCE], env=dict(env, NO_AT_BRIDGE="1"),
                                  stderr=subprocess.DEVNULL)
        console = session.start([sys.argv[1]], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

        # KWin draws the reference's title bar over its client area.
        frames = wait_for(lambda: (lambda f: REFERENCE_TITLE in f and f)(session.frames()),
                          "the reference window in KWin")
        bar = frames[REFERENCE_TITLE][3] - REFERENCE_HEIGHT
        self.assertGreater(bar, 0, "KWin draws no title bar: %s" % (frames,))

        # The console's frame, title bar included, is the asked size, without KWin's bar on top.
        def settled():
            frame = session.frames().get(TITLE)
            return frame and near(frame[2:], SIZE) and frame
        try:
            frame = wait_for(settled, "an outer frame of 1400 by 900")
        except AssertionError:
            self.fail("console frame %s, KWin's title bar %d px" % (session.frames().get(TITLE), bar))
        frame = session.frames().get(TITLE)  # and it stays so once the fit is done
        self.assertTrue(frame and near(frame[2:], SIZE), frame)
        print("%s: KWin's title bar %d px, the console's frame %s" % (row, bar, frame), file=sys.stderr)

        # The console's own title bar closes it, once the window is closable.
        subprocess.run(["/usr/bin/python3", "-c", PRESS_CLOSE], env=session.env, check=True,
                       timeout=WAIT + 10)
        self.assertEqual(console.wait(timeout=WAIT), 0)
        end(reference)
        return bar


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped else 0)
