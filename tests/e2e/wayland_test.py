#!/usr/bin/python3
"""The console under Wayland: a headless Weston compositor, where GTK draws the window's frame.
The compositor's scene graph gives the title and application id; the console's own protocol log
(WAYLAND_DEBUG) gives the window geometry and size limits it asked for; the close button of GTK's
frame is pressed through the accessibility bus, as a user's click would.

Usage: wayland_test.py CONSOLE
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import wait_for  # noqa: E402

CONSOLE = sys.argv[1]
TITLE = "Vantrel — Console"
APP = "org.vantrel.Console"
WAIT = 30  # seconds: a bound on every wait
# A button's role as AT-SPI names it: "push button" in Debian 12's (2.46), "button" in Debian 13's (2.56).
BUTTON = ("push button", "button")
ANY_NAME = type("AnyName", (), {"__contains__": lambda self, name: True})()


def find(node, roles, names, depth=0):
    """Pre-order search of the accessibility tree for a node of one of some roles and names."""
    try:
        if node.get_role_name() in roles and node.get_name() in names:
            return node
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except gi.repository.GLib.Error:
        return None
    for child in children:
        found = child and depth < 12 and find(child, roles, names, depth + 1)
        if found:
            return found
    return None


def end(process):
    if process.poll() is None:
        process.kill()
        process.wait()


class WaylandTest(unittest.TestCase):
    def setUp(self):
        # Cleanups run even when setUp itself fails half-way (tearDown would not).
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        runtime = os.path.join(self.folder.name, "runtime")
        os.mkdir(runtime, 0o700)
        self.socket = os.path.join(runtime, "wayland-vtl")
        self.weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--socket=wayland-vtl", "--idle-time=0",
             "--debug", "--width=1920", "--height=1080"],
            env=dict(os.environ, XDG_RUNTIME_DIR=runtime), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.addCleanup(end, self.weston)
        wait_for(lambda: os.path.exists(self.socket), "the compositor")
        self.runtime = runtime
        self.log = os.path.join(self.folder.name, "console.log")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "NO_AT_BRIDGE")}
        env.update(GDK_BACKEND="wayland", WAYLAND_DISPLAY=self.socket, WAYLAND_DEBUG="client")
        with open(self.log, "w") as log:
            self.console = subprocess.Popen([CONSOLE], stdout=subprocess.DEVNULL, stderr=log, env=env)
        self.addCleanup(end, self.console)

    def scene(self):
        return subprocess.run(["weston-debug", "scene-graph"], capture_output=True, text=True,
                              timeout=WAIT, env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime,
                                                     WAYLAND_DISPLAY="wayland-vtl")).stdout

    def last_request(self, request):
        """The arguments of the UI process's last request of this name, as integers."""
        # libwayland writes an object as interface@id in Debian 12 (1.21), interface#id in Debian 13 (1.23).
        with open(self.log, errors="replace") as log:
            calls = re.findall(r"-> xdg_\w+[@#]\d+\.%s\(([-\d, ]*)\)" % request, log.read())
        return tuple(int(v) for v in calls[-1].split(",")) if calls else None

    def test_title_size_resizable_and_close(self):
        wait_for(lambda: "top-level window '%s' of %s" % (TITLE, APP) in self.scene(),
                 "the console's toplevel in the compositor")
        # The window geometry is the frame GTK draws, title bar included, without its shadow.
        wait_for(lambda: (self.last_request("set_window_geometry") or (0,) * 4)[2:] == (1400, 900),
                 "a window geometry of 1400 by 900")
        self.assertEqual(self.last_request("set_max_size"), (0, 0))  # no maximum: resizable
        min_width, min_height = self.last_request("set_min_size")
        self.assertLess((min_width, min_height), (1400, 900))

        def in_console(roles, names):
            desktop = Atspi.get_desktop(0)
            return next((find(app, roles, names)
                         for app in (desktop.get_child_at_index(i) for i in range(desktop.get_child_count()))
                         if app and app.get_name() == APP), None)
        # The page, drawn by its confined web process, which reached the compositor and the
        # accessibility bus from its sandbox.
        wait_for(lambda: in_console(("document web",), ANY_NAME), "the page's document")
        close = wait_for(lambda: in_console(BUTTON, ("Close", "Fermer")),
                         "the close button of the window's frame")
        close.do_action(0)
        self.assertEqual(self.console.wait(timeout=WAIT), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
