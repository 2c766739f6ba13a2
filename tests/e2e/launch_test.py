#!/usr/bin/python3
"""The console end to end: a real build with test settings, real HTTPS servers on loopback, a real
window under Xvfb and openbox, closed through the window manager as a user closes it.

Usage: launch_test.py CONSOLE FIXTURES CERTS PRIMARY_PORT FALLBACK_PORT
"""
import configparser
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

CONSOLE, FIXTURES, CERTS, PRIMARY_PORT, FALLBACK_PORT = sys.argv[1:6]
sys.path.insert(0, FIXTURES)
from fixture_server import FixtureServer  # noqa: E402
from desktop import WAIT, find_windows, frame_of, wait_for, work_area, x  # noqa: E402
TITLE = "Vantrel — Console"
DESKTOP_ENTRY = os.path.join(FIXTURES, "..", "..", "data", "org.vantrel.Console.desktop")


def find_window():
    ids = find_windows(TITLE)
    return ids[0] if ids else None


def desktop_entry():
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(DESKTOP_ENTRY, encoding="utf-8")
    return entry["Desktop Entry"]


def window_state(window):
    return x("xprop", "-id", window, "_NET_WM_STATE")


class Console:
    def __init__(self, env=None):
        self.started = int(time.time())
        self.process = subprocess.Popen([CONSOLE], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        env=env)

    def window(self):
        return wait_for(find_window, "the console window")

    def close_as_user(self, window, timeout=WAIT):
        # Through the window manager: the same close request as the title bar's close button.
        subprocess.run(["wmctrl", "-i", "-c", window], check=True, timeout=WAIT)
        return self.process.wait(timeout=timeout)

    def managed_windows(self):
        """The windows of this process that the window manager manages (ids as numbers)."""
        rows = [line.split(None, 3) for line in x("wmctrl", "-l", "-p").splitlines()]
        return [int(row[0], 16) for row in rows if len(row) > 2 and row[2] == str(self.process.pid)]

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class LaunchTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.servers = []
        self.console = None

    def tearDown(self):
        if self.console:
            self.console.kill()
        for server in self.servers:
            server.stop()
        self.folder.cleanup()

    def serve(self, port, mode):
        server = FixtureServer(port, mode, self.folder.name, CERTS)
        self.servers.append(server)
        return server

    def console_requests(self, server):
        return [r for r in server.requests() if r.startswith("/console")]

    def assert_history_holds_the_console_page_alone(self, server):
        # Nothing loaded before the choice of server may be a place to go back to.
        length = wait_for(lambda: [r for r in server.requests() if r.startswith("/history/")],
                          "the page's report of its history")
        self.assertEqual(length, ["/history/1"])

    def test_healthy_primary_opens_one_window_of_the_right_size(self):
        primary = self.serve(PRIMARY_PORT, "ok")
        fallback = self.serve(FALLBACK_PORT, "ok")
        self.console = Console()
        window = self.console.window()
        requests = wait_for(lambda: self.console_requests(primary), "the console page request")
        finished = int(time.time())
        self.assertEqual(fallback.requests(), [])
        self.assertEqual(primary.requests()[0], "/health")
        match = re.fullmatch(r"/console\?app=1&t=(\d+)", requests[0])
        self.assertIsNotNone(match, requests[0])
        self.assertTrue(self.console.started <= int(match.group(1)) <= finished)

        self.assertEqual(len(find_windows(TITLE)), 1)
        left, top, width, height = wait_for(
            lambda: (lambda f: f if f[2:] == (1400, 900) else None)(frame_of(window)),
            "an outer frame of 1400 by 900", timeout=5)
        area_x, area_y, area_w, area_h = work_area()
        self.assertLessEqual(abs(left - (area_x + (area_w - width) // 2)), 1)
        self.assertLessEqual(abs(top - (area_y + (area_h - height) // 2)), 1)
        # Freely resizable: the window manager may make it smaller and larger.
        subprocess.run(["xdotool", "windowsize", window, "600", "400"], check=True, timeout=WAIT)
        wait_for(lambda: frame_of(window)[2] < 1000, "the window to shrink", timeout=5)

        self.assert_history_holds_the_console_page_alone(primary)
        self.assertEqual(self.console.close_as_user(window), 0)

    def test_a_page_that_prints_in_a_loop_leaves_the_console_closable(self):
        primary = self.serve(PRIMARY_PORT, "printer")
        self.console = Console()
        window = self.console.window()
        def reports(prefix):
            return [r for r in primary.requests() if r.startswith(prefix)]
        wait_for(lambda: reports("/printed/"), "the page's print requests to return")
        state = wait_for(lambda: reports("/state"), "vtlTouchState()'s answer")
        self.assertRegex(state[0], r"^/state/(none|off|on)$")
        # Printing does nothing: however long the page asks, the console's is its only window.
        printed = len(reports("/printed/"))
        deadline = time.time() + 2
        while time.time() < deadline:
            self.assertEqual(self.console.managed_windows(), [int(window)])
            time.sleep(0.1)
        self.assertGreater(len(reports("/printed/")), printed, "the page stopped asking")
        self.assertEqual(self.console.close_as_user(window, timeout=5), 0)

    def test_unhealthy_primary_falls_back(self):
        primary = self.serve(PRIMARY_PORT, "nomarker")
        fallback = self.serve(FALLBACK_PORT, "ok")
        self.console = Console()
        window = self.console.window()
        wait_for(lambda: self.console_requests(fallback), "the console page from the fallback")
        self.assertEqual(self.console_requests(primary), [])
        self.assert_history_holds_the_console_page_alone(fallback)
        self.assertEqual(self.console.close_as_user(window), 0)

    def test_no_server_reachable_still_opens_and_closes(self):
        self.console = Console()
        window = self.console.window()
        time.sleep(1)  # the failed load settles; the window stays open
        self.assertIsNone(self.console.process.poll())
        self.assertEqual(self.console.close_as_user(window), 0)

    def test_closing_while_the_page_is_still_loading(self):
        primary = self.serve(PRIMARY_PORT, "slowpage")
        self.console = Console()
        window = self.console.window()
        wait_for(lambda: self.console_requests(primary), "the console page request")
        self.assertEqual(self.console.close_as_user(window), 0)

    def test_window_names_its_desktop_entry_and_ends_the_launch_feedback(self):
        env = dict(os.environ, DESKTOP_STARTUP_ID="vtl-launch-1_TIME4242")
        self.console = Console(env)
        window = self.console.window()
        entry = desktop_entry()
        wm_class = re.findall(r'"([^"]*)"', x("xprop", "-id", window, "WM_CLASS"))
        self.assertEqual(wm_class, [entry["StartupWMClass"]] * 2)
        self.assertEqual(entry["Icon"], entry["StartupWMClass"])
        # GTK took the launcher's id for this window: it completes that launch when it maps.
        leader = re.search(r"window id # (0x[0-9a-f]+)", x("xprop", "-id", window, "WM_CLIENT_LEADER"))
        startup = x("xprop", "-id", leader.group(1) if leader else window, "_NET_STARTUP_ID")
        self.assertIn('"vtl-launch-1_TIME4242"', startup)
        self.assertEqual(self.console.close_as_user(window), 0)

    def test_second_launch_brings_the_first_to_the_front_without_probing(self):
        primary = self.serve(PRIMARY_PORT, "ok")
        fallback = self.serve(FALLBACK_PORT, "ok")
        self.console = Console()
        window = self.console.window()
        wait_for(lambda: self.console_requests(primary), "the console page request")
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True, timeout=WAIT)
        # --sync waits for the unmap; the window manager sets the hidden state a moment later.
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in window_state(window), "the window to be minimised")
        marks = (primary.mark(), fallback.mark())

        # It hands over and exits without a window or a probe; how fast is the benchmarks' business
        # (an ASan build on a busy machine took over a second).
        second = subprocess.run([CONSOLE], capture_output=True, timeout=WAIT)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in window_state(window), "the window to show")
        wait_for(lambda: x("xdotool", "getactivewindow").strip() == window, "the window's focus")
        probes = [[r for r in server.requests(mark) if r == "/health" or r.startswith("/console")]
                  for server, mark in ((primary, marks[0]), (fallback, marks[1]))]
        self.assertEqual(probes, [[], []])
        self.assertEqual(len(x("xdotool", "search", "--name", "^%s$" % TITLE).split()), 1)
        self.assertEqual(self.console.close_as_user(window), 0)

    def test_without_a_session_bus_each_launch_opens_its_own_console(self):
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="disabled:")
        self.console = Console(env)
        first = self.console.window()
        second = Console(env)
        try:
            windows = wait_for(lambda: (lambda w: w if len(w) == 2 else None)(
                x("xdotool", "search", "--name", "^%s$" % TITLE).split()), "a second window")
            other = [w for w in windows if w != first][0]
            self.assertEqual(second.close_as_user(other), 0)
        finally:
            second.kill()
        self.assertEqual(self.console.close_as_user(first), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
