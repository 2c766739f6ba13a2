#!/usr/bin/python3
"""Runs one test command and ends every process it started, whether the test passes, fails, crashes
or is interrupted: compositors, consoles, servers and buses that a failing test left running would
otherwise outlive CTest (or hold its output open, or take a later test's port).

Usage: reap.py COMMAND [ARGUMENT...]   (exit status: the command's; 128 + N when killed by signal N)

The wrapper becomes a child subreaper, so whatever the test starts stays its descendant, even a
daemon that forks itself away. When the command ends, or when the wrapper is asked to stop
(SIGTERM, SIGINT, SIGHUP), every remaining descendant gets SIGTERM, then SIGKILL after a grace.
"""
import ctypes
import os
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
GRACE = 3.0  # seconds between SIGTERM and SIGKILL for what is left behind


def descendants(root):
    """Pids of every live process below root, found through /proc's parent links."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != b"Z":  # a zombie is only waiting for us to collect it
            children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def collect_zombies():
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass


def end_descendants():
    me = os.getpid()
    for sig, wait in ((signal.SIGTERM, GRACE), (signal.SIGKILL, 1.0)):
        left = descendants(me)
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            collect_zombies()
            if not descendants(me):
                return
            time.sleep(0.05)
    collect_zombies()


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: reap.py COMMAND [ARGUMENT...]")
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("reap.py: cannot become a child subreaper: " + os.strerror(ctypes.get_errno()))

    test = os.fork()
    if test == 0:
        try:
            os.execvp(sys.argv[1], sys.argv[1:])
        finally:
            os._exit(127)

    def kill_test(_signum, _frame):
        try:
            os.kill(test, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def forward(signum, _frame):
        try:
            os.kill(test, signum)
        except ProcessLookupError:
            pass
        signal.alarm(int(GRACE))  # a test that ignores the request is ended all the same
    signal.signal(signal.SIGALRM, kill_test)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, forward)

    status = None
    while status is None:
        try:
            pid, raw = os.waitpid(-1, 0)  # orphans of the test are reparented to us, too
        except InterruptedError:
            continue
        except ChildProcessError:
            break
        if pid == test:
            status = raw
    end_descendants()
    if status is None:
        sys.exit(1)
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


if __name__ == "__main__":
    main()
