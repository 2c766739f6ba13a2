#!/usr/bin/python3
"""The console window's first placement on screens of several sizes: each row a private Xvfb screen
with openbox, the built console, its outer frame measured from outside.

Usage: fit_test.py CONSOLE FIXTURES WITH_DISPLAY
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from desktop import WAIT, Screen, find_windows, frame_of, wait_for, work_area

CONSOLE, FIXTURES, WITH_DISPLAY = sys.argv[1:4]
TITLE = "Vantrel — Console"

# Screen, openbox configuration (None: the default, no margin), the console's scale (GDK_SCALE),
# the work area, and the outer frame (x, y, width, height) that the console window must open with,
# all in the screen's pixels.
ROWS = [
    ("1920x1080", None, 1, (0, 0, 1920, 1080), (260, 90, 1400, 900)),  # large enough: unchanged
    ("1280x1024", None, 1, (0, 0, 1280, 1024), (0, 62, 1280, 900)),    # too narrow
    ("1366x768", None, 1, (0, 0, 1366, 768), (0, 0, 1366, 768)),       # too narrow and too low
    ("1280x800", None, 1, (0, 0, 1280, 800), (0, 0, 1280, 800)),
    ("1920x1080", "openbox-top-bar.xml", 1, (0, 300, 1920, 780), (260, 300, 1400, 780)),  # a top bar
    ("2560x1600", None, 2, (0, 0, 2560, 1600), (0, 0, 2560, 1600)),    # 1280 by 800 points at 200%
]


def close_enough(frame, expected, scale):
    # Centring may round either way by one pixel. At a scale of 2, a border of an odd number of
    # pixels is half a point: the size may fall one pixel short.
    return (abs(frame[0] - expected[0]) <= 1 and abs(frame[1] - expected[1]) <= 1
            and all(0 <= e - f <= scale - 1 for f, e in zip(frame[2:], expected[2:])))


class FitTest(unittest.TestCase):
    def test_first_placement_fits_the_work_area(self):
        for size, config, scale, area, expected in ROWS:
            with self.subTest(screen=size, config=config, scale=scale), contextlib.ExitStack() as row:
                self.check_row(row, size, config, scale, area, expected)

    def check_row(self, row, size, config, scale, area, expected):
        config_home = None
        if config:
            config_home = row.enter_context(tempfile.TemporaryDirectory())
            os.makedirs(os.path.join(config_home, "openbox"))
            shutil.copy(os.path.join(FIXTURES, config), os.path.join(config_home, "openbox", "rc.xml"))
        screen = Screen(WITH_DISPLAY, size, config_home)
        row.callback(screen.close)
        env = screen.env
        self.assertEqual(wait_for(lambda: work_area(env), "the work area"), area)

        # No server answers: the console still opens its window, which is all this test looks at.
        console = subprocess.Popen([CONSOLE], stdout=subprocess.DEVNULL,
                                   env=dict(env, GDK_SCALE=str(scale)))
        row.callback(lambda: console.poll() is None and (console.kill(), console.wait()))
        window = wait_for(lambda: (find_windows(TITLE, env) or [None])[0], "the console window")

        deadline = time.time() + 5
        frame = frame_of(window, env)
        while not close_enough(frame, expected, scale) and time.time() < deadline:
            time.sleep(0.05)
            frame = frame_of(window, env)
        self.assertTrue(close_enough(frame, expected, scale), "frame %s, expected %s" % (frame, expected))
        left, top, width, height = frame
        self.assertGreaterEqual(left, area[0])
        self.assertGreaterEqual(top, area[1])
        self.assertLessEqual(left + width, area[0] + area[2])
        self.assertLessEqual(top + height, area[1] + area[3])

        # No maximum: the user may still make it larger than the work area by hand.
        subprocess.run(["xdotool", "windowsize", window, str(area[2] + 100), str(area[3] + 100)],
                       check=True, timeout=WAIT, env=env)
        wait_for(lambda: frame_of(window, env)[2] > area[2], "the window to grow", timeout=5)

        subprocess.run(["wmctrl", "-i", "-c", window], check=True, timeout=WAIT, env=env)
        self.assertEqual(console.wait(timeout=WAIT), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
