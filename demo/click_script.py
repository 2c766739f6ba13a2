#!/usr/bin/python3
"""The demo's script of clicks: real pointer clicks on the demo page's key buttons, each followed
by what the page showed (reported by the page to the demo server). At the end it closes the
console through the window manager while a check's prompt shows, as the person may.

Usage: click_script.py REPORT
Exits 0 when every step showed what it should: save, state "on", key (a prefix), forget, state "off",
and the console's window went when closed during the check.
"""
import json
import re
import subprocess
import sys
import time

REPORT = sys.argv[1]
TITLE = "Vantrel — Console"
WAIT = 60  # seconds: a bound on every wait, so that nothing can hang
STEPS = [
    ("save", "vtlTouchSave", r"true"),
    ("state", "vtlTouchState", r'"on"'),
    ("key", "vtlTouchKey", r"[0-9a-f]{8}…"),
    ("forget", "vtlTouchForget", r"true"),
    ("state", "vtlTouchState", r'"off"'),
]
WHOLE_KEY = re.compile(r"[0-9a-fA-F]{64}")


def x(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=WAIT).stdout


def wait_for(predicate, what):
    deadline = time.time() + WAIT
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    sys.exit("demo script: timed out waiting for " + what)


def reports():
    try:
        with open(REPORT, encoding="utf-8") as log:
            lines = log.read().splitlines()
    except FileNotFoundError:
        return []
    for line in lines:
        if WHOLE_KEY.search(line):
            sys.exit("demo script: the page showed a whole key")
    return [json.loads(line) for line in lines]


def client_origin(window):
    info = x("xwininfo", "-id", window)
    return [int(re.search(name + r":\s+(-?\d+)", info).group(1))
            for name in ("Absolute upper-left X", "Absolute upper-left Y")]


def main():
    window = wait_for(lambda: (x("xdotool", "search", "--name", "^%s$" % TITLE).split() or [None])[0],
                      "the console window")
    try:
        buttons = click_through(window)
        close_during_check(window, buttons)
    except BaseException:  # the console ends with the script, whatever the script found
        subprocess.run(["wmctrl", "-i", "-c", window], timeout=WAIT)
        raise


def click(window, buttons, button):
    left, top = client_origin(window)
    bx, by = buttons[button]
    x("xdotool", "mousemove", "--sync", str(left + bx), str(top + by), "click", "1")


def close_during_check(window, buttons):
    """A save waits for a finger (the demo reader answers after two seconds), its prompt above the
    console; the console's close button, through the window manager, must still close it."""
    click(window, buttons, "save")
    wait_for(lambda: x("xdotool", "search", "--name", "^Empreinte digitale$").split(),
             "the fingerprint prompt")
    subprocess.run(["wmctrl", "-i", "-c", window], check=True, timeout=WAIT)
    wait_for(lambda: not x("xdotool", "search", "--name", "^%s$" % TITLE).split(),
             "the console to close during the check")
    print("%-16s %s" % ("close", "during the check → closed"), flush=True)


def click_through(window):
    buttons = wait_for(lambda: next((r["buttons"] for r in reports() if "buttons" in r), None),
                       "the demo page")
    for button, call, expected in STEPS:
        seen = len(reports())
        click(window, buttons, button)
        shown = wait_for(lambda: next((r["shown"] for r in reports()[seen:] if r.get("call") == call), None),
                         "the answer of " + call)
        print("%-16s %s → %s" % (button, call, shown), flush=True)
        if not re.fullmatch(expected, shown):
            sys.exit("demo script: %s showed %s, expected %s" % (call, shown, expected))
    return buttons


if __name__ == "__main__":
    main()
