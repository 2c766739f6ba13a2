#!/usr/bin/python3
"""The page's web process confined, seen from outside the console as an attacker of the page would
see it: the person's files, the key file, the keyring's files and the Secret Service out of its
reach, while the console itself reads the key (the control). The same table against a web process
that runs unconfined must find every breach, so that it cannot pass by accident. Then a system
where bubblewrap cannot make its namespaces: the window opens, the console lives, and no web
process starts unconfined.

Usage: sandbox_test.py CONSOLE FIXTURES CERTS PRIMARY_PORT FALLBACK_PORT
"""
import hashlib
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

CONSOLE, FIXTURES, CERTS, PRIMARY_PORT, FALLBACK_PORT = sys.argv[1:6]
sys.path.insert(0, FIXTURES)
from fixture_server import FixtureServer  # noqa: E402
from desktop import WAIT, find_windows, wait_for  # noqa: E402
from processes import WEB_PROCESS, environment_of, web_processes  # noqa: E402
TITLE = "Vantrel — Console"
PYTHON = "/usr/bin/python3"
with open(os.path.join(FIXTURES, "secret_item.py")) as source:
    SECRET_ITEM = source.read()  # run as text: the web process's namespaces hold no test files
DANGER = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"


def bus_addresses(pid):
    """Every session bus a process can reach by name: its environment's, and WebKit's filtering
    proxy where its mounts hold one."""
    addresses = [environment_of(pid).get("DBUS_SESSION_BUS_ADDRESS", "")]
    with open("/proc/%d/mountinfo" % pid) as mounts:
        for line in mounts:
            fields = line.split()
            if "bus-proxy" in fields[3]:
                addresses.append("unix:path=" + fields[4])
    return [a for a in addresses if a]


def lookup(address, key_path, digest, namespaces_of=None):
    """The Secret Service's answer to a lookup of the console's entry over one bus, from ours or
    from the namespaces of `namespaces_of` (a pid): in its network namespace, with a socket's path
    resolved in its mount namespace (through its root in /proc, since its mounts hold no
    interpreter to run there)."""
    command = [PYTHON, "-c", SECRET_ITEM, "check", key_path, digest]
    if namespaces_of:
        address = address.replace("unix:path=", "unix:path=/proc/%d/root" % namespaces_of)
        command = ["nsenter", "-t", str(namespaces_of), "-n", "--"] + command
    done = subprocess.run(["/usr/bin/env", "-i", "DBUS_SESSION_BUS_ADDRESS=" + address] + command,
                          capture_output=True, text=True, timeout=WAIT)
    return done.stdout.strip() or done.stderr.strip()[-200:]


class Sandbox(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("entering another process's namespaces (nsenter) needs root")
        self.home = os.environ["HOME"]
        self.folder = tempfile.TemporaryDirectory()
        self.servers = [FixtureServer(PRIMARY_PORT, "ok", self.folder.name, CERTS)]
        self.console = None
        self.key_path = os.path.join(self.home, "Library", "Application Support", "VantrelConsole",
                                     "touchid-localhost.key")
        key = secrets.token_hex(32)
        self.digest = hashlib.sha256(key.encode()).hexdigest()
        os.makedirs(os.path.dirname(self.key_path), exist_ok=True)
        with open(self.key_path, "w") as file:
            file.write(key)
        self.canary = os.path.join(self.home, "canary-vantrel.txt")
        with open(self.canary, "w") as file:
            file.write("canary")
        subprocess.run([PYTHON, "-c", SECRET_ITEM, "store", self.key_path], input=key.encode(),
                       check=True, timeout=WAIT)
        keyrings = os.path.join(os.environ.get("XDG_DATA_HOME", self.home + "/.local/share"), "keyrings")
        self.keyring_files = [os.path.join(keyrings, name) for name in os.listdir(keyrings)]
        self.assertTrue(self.keyring_files, "the session's keyring keeps no file to look for")

    def tearDown(self):
        if self.console and self.console.poll() is None:
            self.console.kill()
            self.console.wait()
        for server in self.servers:
            server.stop()
        self.folder.cleanup()
        shutil.rmtree(os.path.join(self.home, "Library"), ignore_errors=True)
        os.remove(self.canary)

    def start(self, env=None, wrap=()):
        self.console = subprocess.Popen(list(wrap) + [CONSOLE], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, env=env)
        return wait_for(lambda: (find_windows(TITLE) or [None])[0], "the console window")

    def close(self, window):
        subprocess.run(["wmctrl", "-i", "-c", window], check=True, timeout=WAIT)
        self.assertEqual(self.console.wait(timeout=WAIT), 0)

    def page_web_process(self):
        wait_for(lambda: [r for r in self.servers[0].requests() if r.startswith("/console")],
                 "the console page request")
        return wait_for(lambda: (web_processes(self.console.pid) or [None])[0], "a web process")

    def breaches(self, web):
        """The table: each row is true where the web process reaches what it must not."""
        inside = "/proc/%d/root" % web
        return {
            "shares the console's mount namespace":
                os.readlink("/proc/%d/ns/mnt" % web) == os.readlink("/proc/%d/ns/mnt" % self.console.pid),
            "sees a file of the home folder": os.path.exists(inside + self.canary),
            "sees the key file": os.path.exists(inside + self.key_path),
            "sees the keyring's files": any(os.path.exists(inside + f) for f in self.keyring_files),
            "reads the key from the Secret Service":
                any(lookup(a, self.key_path, self.digest, namespaces_of=web) == "found"
                    for a in bus_addresses(web)),
        }

    def control(self):
        # The console's own namespaces and bus do reach the entry: the lookup itself works.
        address = environment_of(self.console.pid)["DBUS_SESSION_BUS_ADDRESS"]
        self.assertEqual(lookup(address, self.key_path, self.digest), "found")

    def test_the_web_process_reaches_none_of_the_persons_secrets(self):
        window = self.start()
        web = self.page_web_process()
        self.control()
        self.assertEqual({row: hit for row, hit in self.breaches(web).items() if hit}, {})
        self.close(window)

    def test_the_same_table_finds_every_breach_of_an_unconfined_web_process(self):
        # WebKit's own switch, the person's last resort where the system cannot run the sandbox.
        window = self.start(dict(os.environ, **{DANGER: "1"}))
        web = self.page_web_process()
        self.control()
        self.assertEqual({row: hit for row, hit in self.breaches(web).items() if not hit}, {})
        self.close(window)


class NoSandboxHere(unittest.TestCase):
    """bubblewrap fails as it does without user namespaces, in a chroot, or under a policy that
    forbids its namespaces: in a mount namespace of the test's own, /usr/bin/bwrap is a program
    that says so, notes each call and fails."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("replacing /usr/bin/bwrap in a mount namespace of the test's own needs root")
        self.folder = tempfile.TemporaryDirectory()
        self.calls = os.path.join(self.folder.name, "bwrap-calls")
        self.fake = os.path.join(self.folder.name, "bwrap")
        with open(self.fake, "w") as fake:
            fake.write('#!/bin/sh\necho "$*" >> %s\n'
                       'echo "bwrap: setting up uid map: Permission denied" >&2\nexit 1\n' % self.calls)
        os.chmod(self.fake, 0o755)
        self.server = FixtureServer(PRIMARY_PORT, "ok", self.folder.name, CERTS)
        self.console = None

    def tearDown(self):
        if self.console and self.console.poll() is None:
            self.console.kill()
            self.console.wait()
        self.server.stop()
        self.folder.cleanup()

    def start(self, env=None):
        wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /usr/bin/bwrap && exec "$@"', self.fake]
        self.console = subprocess.Popen(wrap + [CONSOLE], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, env=env)
        return wait_for(lambda: (find_windows(TITLE) or [None])[0], "the console window")

    def bwrap_calls(self):
        try:
            with open(self.calls) as calls:
                return calls.read().splitlines()
        except FileNotFoundError:
            return []

    def test_the_window_opens_and_no_web_process_starts(self):
        window = self.start()
        # The probe has chosen the server and the window shows it; the page would be asked for by
        # now (the confined load asks within a second here). Watch a while longer for any start.
        deadline = time.time() + 8
        seen = set()
        while time.time() < deadline:
            self.assertIsNone(self.console.poll(), "the console ended")
            seen.update(web_processes(self.console.pid))
            time.sleep(0.05)
        self.assertEqual(seen, set(), "a web process started without its sandbox")
        self.assertLessEqual(len([c for c in self.bwrap_calls() if WEB_PROCESS[:12] in c]), 2)
        self.assertEqual([r for r in self.server.requests() if r.startswith("/console")], [])
        subprocess.run(["wmctrl", "-i", "-c", window], check=True, timeout=WAIT)
        self.assertEqual(self.console.wait(timeout=WAIT), 0)
        self.assertIn("bwrap: setting up uid map", self.console.stderr.read().decode())

    def test_the_persons_last_resort_still_loads_the_page(self):
        window = self.start(dict(os.environ, **{DANGER: "1"}))
        wait_for(lambda: [r for r in self.server.requests() if r.startswith("/console")],
                 "the console page request")
        self.assertEqual(self.bwrap_calls(), [])
        subprocess.run(["wmctrl", "-i", "-c", window], check=True, timeout=WAIT)
        self.assertEqual(self.console.wait(timeout=WAIT), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
