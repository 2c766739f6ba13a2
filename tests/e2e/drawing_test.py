#!/usr/bin/python3
"""How the console draws under each fault of the GPU path that the field has, on a real window
under Xvfb: the window shows, the page's colours are drawn where any path draws them, the console
lives, and no web process starts after the first 15 s. Without a fault, it draws as it decided.

Usage: drawing_test.py CONSOLE FIXTURES CERTS PRIMARY_PORT
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

CONSOLE, FIXTURES, CERTS, PRIMARY_PORT = sys.argv[1:5]
sys.path.insert(0, FIXTURES)
from fixture_server import FixtureServer  # noqa: E402
from desktop import WAIT, find_windows, wait_for, x  # noqa: E402
from processes import descendants, environment_of  # noqa: E402

import gi  # noqa: E402
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402
Gdk.init([])

TITLE = "Vantrel — Console"
GREEN, RED, YELLOW = (0, 128, 96), (200, 40, 40), (240, 200, 0)  # the live page's colours
QUIET_AFTER = 15  # seconds: no web process starts after this
WATCH = 20  # seconds: how long each run is watched


def colours_of(window):
    """Share of each of the page's colours in the window's client area, sampled every 4 pixels."""
    info = x("xwininfo", "-id", window)
    left, top, width, height = (int(re.search(name + r":\s+(-?\d+)", info).group(1)) for name in
                                ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    shot = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), left, top, width, height)
    pixels, stride, channels = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()
    counts, total = {GREEN: 0, RED: 0, YELLOW: 0}, 0
    for y in range(0, height, 4):
        for x_ in range(0, width, 4):
            at = y * stride + x_ * channels
            colour = tuple(pixels[at:at + 3])
            total += 1
            if colour in counts:
                counts[colour] += 1
    return {colour: count / total for colour, count in counts.items()}


class Run:
    """The console with some variables added to its environment, and the web processes it starts,
    each with the second of the run it was first seen at."""

    def __init__(self, extra):
        env = dict(os.environ, **extra)
        self.start = time.monotonic()
        self.process = subprocess.Popen([CONSOLE], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        env=env, text=True)
        self.web_processes = {}
        self.environments = {}  # what each web process inherited: how the console chose to draw
        self.stderr = []
        self.watching = True
        threading.Thread(target=self._read_stderr, daemon=True).start()
        threading.Thread(target=self._watch, daemon=True).start()

    def _read_stderr(self):
        for line in self.process.stderr:
            self.stderr.append(line.rstrip())

    def _watch(self):
        # Polled often: a web process that aborts at its start lives a few tenths of a second.
        while self.watching:
            for pid in descendants(self.process.pid):
                try:
                    with open("/proc/%d/comm" % pid) as comm:
                        name = comm.read().strip()
                except OSError:
                    continue
                if name.startswith("WebKitWebProces") and pid not in self.web_processes:
                    self.web_processes[pid] = time.monotonic() - self.start
                    self.environments[pid] = environment_of(pid)
            time.sleep(0.01)

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        self.watching = False
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=WAIT)
        self.process.stderr.close()


def render_node():
    return os.path.isdir("/dev/dri") and any(name.startswith("renderD") for name in os.listdir("/dev/dri"))


class DrawingTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.server = FixtureServer(int(PRIMARY_PORT), "live", self.folder.name, CERTS)
        self.run_ = None

    def tearDown(self):
        if self.run_:
            self.run_.stop()
        self.server.stop()
        self.folder.cleanup()

    def watch(self, extra, drawn):
        """Runs the console for WATCH seconds with `extra` in its environment; `drawn`: whether the
        page's colours must show."""
        run = self.run_ = Run(extra)
        window = wait_for(lambda: run.alive() and (find_windows(TITLE) or [None])[0],
                          "the console window (stderr: %s)" % run.stderr[-3:])
        if drawn:
            wait_for(lambda: "/page-loaded" in self.server.requests(), "the page's load")
            # Drawn: the page's green fills most of the window; its spinner and canvas show.
            colours = wait_for(lambda: (lambda c: c[GREEN] > 0.5 and c[RED] > 0.005 and c[YELLOW] > 0.01
                                        and c)(colours_of(window)), "the page's colours")
        time.sleep(max(0.0, WATCH - (time.monotonic() - run.start)))
        self.assertTrue(run.alive(), "the console ended: %s" % run.stderr[-5:])
        late = [at for at in run.web_processes.values() if at > QUIET_AFTER]
        self.assertEqual(late, [], "web processes started after %d s" % QUIET_AFTER)
        if drawn:
            # WebGL gives a context that draws (the page's clear colour reads back) or none.
            webgl = [r for r in self.server.requests() if r.startswith("/webgl/")]
            self.assertEqual(len(webgl), 1, webgl)
            self.assertIn(webgl[0], ("/webgl/null", "/webgl/0-0-255-255"))
        else:
            colours = colours_of(window)
        print("%s: %d web process(es) at %s s; window colours %s; WebGL %s; stderr %s" % (
            " ".join("%s=%s" % kv for kv in extra.items()) or "no fault", len(run.web_processes),
            ["%.1f" % at for at in sorted(run.web_processes.values())],
            {name: "%.0f%%" % (100 * colours[c]) for name, c in (("green", GREEN), ("red", RED),
                                                                   ("yellow", YELLOW))},
            [r for r in self.server.requests() if r.startswith("/webgl/")],
            [line for line in run.stderr if "EGL" in line][:2]), flush=True)
        return run

    def test_no_fault_keeps_the_drawing_chosen_at_start(self):
        # One web process, drawn the way chosen at start: without GPU compositing where no render
        # node is (its DMA-BUF renderer off too), and never by the software-only fallback.
        run = self.watch({}, drawn=True)
        self.assertEqual(len(run.web_processes), 1)
        (environment,) = run.environments.values()
        self.assertIsNotNone(environment)
        self.assertEqual(environment.get("WEBKIT_DISABLE_DMABUF_RENDERER"), None if render_node() else "1")
        self.assertNotIn("LIBGL_ALWAYS_SOFTWARE", environment)

    def test_broken_egl_vendor_draws_by_mesa_software(self):
        # The web process aborts at "Could not create default EGL display"; the one more load
        # draws by Mesa's own vendor and software rasteriser.
        run = self.watch({"__EGL_VENDOR_LIBRARY_FILENAMES": "/nonexistent.json"}, drawn=True)
        self.assertLessEqual(len(run.web_processes), 2)
        last = run.environments[max(run.web_processes, key=run.web_processes.get)]
        self.assertIn("mesa", last.get("__EGL_VENDOR_LIBRARY_FILENAMES", ""))
        self.assertEqual(last.get("LIBGL_ALWAYS_SOFTWARE"), "1")

    def test_missing_mesa_driver_neither_aborts_nor_stays_grey(self):
        # WebKit would abort the console itself at "surfaceless EGL display".
        run = self.watch({"LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "nonexistent"}, drawn=True)
        self.assertLessEqual(len(run.web_processes), 2)
        last = run.environments[max(run.web_processes, key=run.web_processes.get)]
        self.assertNotIn("GALLIUM_DRIVER", last)

    def test_persons_webkit_variable_is_left_to_webkit(self):
        # The person's own WebKit variable: nothing decided, so the web process aborts as WebKit
        # has it; the window keeps what the engine leaves, and the console lives with two tries.
        run = self.watch({"LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "nonexistent",
                          "WEBKIT_DISABLE_DMABUF_RENDERER": "1"}, drawn=False)
        # (Whether the page's load event came first depends on the engine's version: WebKitGTK
        # 2.54 makes its GL display at the first frame, after the load.)
        self.assertLessEqual(len(run.web_processes), 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
