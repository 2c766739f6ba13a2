"""What the end-to-end tests see of the X desktop from outside the console: windows found by title,
outer frames as the window manager draws them, the work area, and private screens of a given size.
"""
import os
import re
import subprocess
import time

WAIT = 30  # seconds: a bound on every wait, so that nothing can hang


def wait_for(predicate, what, timeout=WAIT):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def x(*args, env=None):
    return subprocess.run(args, capture_output=True, text=True, timeout=WAIT, env=env).stdout


def find_windows(title, env=None):
    return x("xdotool", "search", "--name", "^%s$" % title, env=env).split()


def frame_of(window, env=None):
    """Outer frame (x, y, width, height) of a client window, title bar included."""
    info = x("xwininfo", "-id", window, env=env)
    def field(name):
        return int(re.search(name + r":\s+(-?\d+)", info).group(1))
    extents = x("xprop", "-id", window, "_NET_FRAME_EXTENTS", env=env)
    left, right, top, bottom = [int(v) for v in re.findall(r"\d+", extents.split("=")[1])]
    return (field("Absolute upper-left X") - left, field("Absolute upper-left Y") - top,
            field("Width") + left + right, field("Height") + top + bottom)


def work_area(env=None):
    """(x, y, width, height) of the work area, or None before the window manager has set it."""
    values = re.findall(r"\d+", x("xprop", "-root", "_NET_WORKAREA", env=env).partition("=")[2])
    return tuple(int(v) for v in values[:4]) if len(values) >= 4 else None


class Screen:
    """A private Xvfb screen of the given size with openbox (scripts/with-display), open until
    closed. `config_home` may hold an openbox/rc.xml for the window manager."""

    def __init__(self, with_display, size, config_home=None):
        env = dict(os.environ, VTL_SCREEN=size)
        if config_home:
            env["XDG_CONFIG_HOME"] = config_home
        # The display lives as long as the inner command, which waits for its input to close.
        self.process = subprocess.Popen(
            ["bash", with_display, "sh", "-c", 'echo "$DISPLAY"; exec cat >/dev/null'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        display = self.process.stdout.readline().strip()
        if not display:
            self.close()
            raise AssertionError("no private display of size " + size)
        self.env = dict(os.environ, DISPLAY=display)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=WAIT)
        self.process.stdout.close()
