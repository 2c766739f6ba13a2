#!/usr/bin/python3
"""reap.py ends what a test leaves behind: a background child and a daemon that forked itself away,
whether the test fails, crashes or is interrupted; the test's own status comes through.

Usage: reap_test.py
"""
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

REAP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reap.py")
WAIT = 30  # seconds: a bound on every wait

# Leaves two processes behind and writes their pids: a plain background child, and a daemon in a
# session of its own whose parent has already exited.
LEAVE_TWO = 'sleep 600 & echo $! >> "$PIDS"; setsid sh -c \'sleep 600 & echo $! >> "$PIDS"\'; '


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class ReapTest(unittest.TestCase):
    def setUp(self):
        self.pids = tempfile.NamedTemporaryFile(mode="r")
        self.addCleanup(self.pids.close)
        self.env = dict(os.environ, PIDS=self.pids.name)

    def left(self):
        pids = [int(p) for p in open(self.pids.name).read().split()]
        self.assertEqual(len(pids), 2)
        return [p for p in pids if alive(p)]

    def test_the_tests_status_comes_through_and_nothing_is_left(self):
        for ending, status in (("exit 0", 0), ("exit 3", 3), ("kill -SEGV $$", 128 + signal.SIGSEGV)):
            with self.subTest(ending=ending):
                open(self.pids.name, "w").close()
                run = subprocess.run([sys.executable, REAP, "bash", "-c", LEAVE_TWO + ending],
                                     env=self.env, timeout=WAIT)
                self.assertEqual(run.returncode, status)
                self.assertEqual(self.left(), [])

    def test_an_interrupted_test_leaves_nothing(self):
        reaper = subprocess.Popen([sys.executable, REAP, "bash", "-c", LEAVE_TWO + "sleep 600"],
                                  env=self.env)
        deadline = time.time() + WAIT
        while len(open(self.pids.name).read().split()) < 2 and time.time() < deadline:
            time.sleep(0.05)
        reaper.send_signal(signal.SIGTERM)
        self.assertNotEqual(reaper.wait(timeout=WAIT), 0)
        self.assertEqual(self.left(), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
