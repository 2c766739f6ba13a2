#!/usr/bin/python3
"""The Debian package: built by scripts/package with server settings given as arguments, its
control fields and contents, Debian's own checker (lintian) on it, then installed with apt-get, its
manual pages found by `man`, the installed console run until its window appears and closed, and
removed without a file of ours left behind. It installs on this machine: CTest runs it under its
own label, alone.

Usage: package_test.py ROOT PACKAGE_BUILD VERSION PRIMARY FALLBACK
"""
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT, BUILD, VERSION, PRIMARY, FALLBACK = sys.argv[1:6]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop import wait_for  # noqa: E402
TITLE = "Vantrel — Console"
APP = "org.vantrel.Console"
WAIT = 60  # seconds: a bound on every wait
FILES = {
    "/usr/bin/vantrel-console",
    "/usr/share/applications/%s.desktop" % APP,
    "/usr/share/icons/hicolor/scalable/apps/%s.svg" % APP,
    "/usr/share/icons/hicolor/128x128/apps/%s.png" % APP,
    "/usr/share/metainfo/%s.metainfo.xml" % APP,
    "/usr/share/man/man1/vantrel-console.1.gz",
    "/usr/share/man/fr/man1/vantrel-console.1.gz",
    "/usr/share/doc/vantrel-console/copyright",
    "/usr/share/doc/vantrel-console/changelog.gz",
}
# The key functions' services, as Debian's own Secret Service clients recommend a provider.
RECOMMENDS = "fprintd, gnome-keyring | kwallet6 | libkf5wallet-bin (>= 5.97) | keepassxc"
# Informational lintian tags that the package keeps, each justified in the README's Install
# section. Errors and warnings are never kept.
KEPT_LINTIAN_INFO = set()
SUDO = [] if os.geteuid() == 0 else ["sudo"]


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


def package_script(*arguments):
    return run("bash", os.path.join(ROOT, "scripts", "package"), *arguments,
               env=dict(os.environ, VTL_PACKAGE_BUILD=BUILD))


def needed_sonames(deb):
    """The sonames that the packaged console is linked to (its ELF NEEDED entries)."""
    with tempfile.TemporaryDirectory() as folder:
        run("dpkg-deb", "-x", deb, folder)
        dynamic = run("readelf", "-d", folder + "/usr/bin/vantrel-console").stdout
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic))


def package_shipping(soname):
    """The installed package that ships the library of this soname, as the release names it."""
    triplet = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
    folders = {prefix + suffix for prefix in ("/lib", "/usr/lib") for suffix in ("", "/" + triplet)}
    owners = run("dpkg-query", "-S", "*/" + soname).stdout.splitlines()
    names = {line.split(":")[0] for line in owners
             if os.path.dirname(line.split(": ", 1)[1]) in folders and line.endswith("/" + soname)}
    assert len(names) == 1, (soname, owners)
    return names.pop()


def remove_package():
    run(*SUDO, "apt-get", "remove", "-y", "-qq", "vantrel-console",
        env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        built = package_script("VTL_PRIMARY_SERVER=" + PRIMARY, "VTL_FALLBACK_SERVER=" + FALLBACK)
        assert built.returncode == 0, built.stdout + built.stderr
        cls.deb = built.stdout.split()[-1]

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_refused_arguments(self):
        for argument in ("VTL_EXTRA_CA_FILE=/etc/ssl/certs/ca-certificates.crt", "CMAKE_BUILD_TYPE=Debug"):
            with self.subTest(argument=argument):
                refused = package_script(argument)
                self.assertEqual(refused.returncode, 2)
                self.assertIn("VTL_EXTRA_CA_FILE" if "EXTRA" in argument else "usage", refused.stderr)

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "vantrel-console")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Architecture"), run("dpkg", "--print-architecture").stdout.strip())
        # Computed from the linked shared libraries, as dpkg-shlibdeps does: each library the
        # console needs (by its soname) is named by the package of this release that ships it
        # (Debian 13 renamed several for 64-bit time_t), with the version its symbols need.
        depends = dict(re.findall(r"([a-z0-9.+-]+)(?: \(([^)]*)\))?", self.field("Depends")))
        sonames = needed_sonames(self.deb)
        self.assertTrue({"libgtk-3.so.0", "libwebkit2gtk-4.1.so.0", "libcurl.so.4", "libsecret-1.so.0",
                         "liburiparser.so.1", "libglib-2.0.so.0", "libc.so.6"} <= sonames, sonames)
        for soname in sorted(sonames):
            with self.subTest(soname=soname):
                self.assertIn(package_shipping(soname), depends)
        self.assertRegex(depends["libc6"], r"^>= \d")
        # What the page's confined web process runs under, named as the console relies on it.
        self.assertLessEqual({"bubblewrap", "xdg-dbus-proxy"}, set(depends))
        self.assertEqual(self.field("Recommends"), RECOMMENDS)
        # The description's lines fit 80 columns.
        description = run("dpkg-deb", "-f", self.deb, "Description").stdout.splitlines()
        self.assertGreater(len(description), 2)
        self.assertEqual([line for line in description if len(line) > 80], [])

    def test_lintian(self):
        checked = run("lintian", "--display-info", self.deb)
        tags = [line for line in checked.stdout.splitlines() if re.match(r"[A-Z]: ", line)]
        serious = [tag for tag in tags if tag[0] in "EWX"]
        info = {tag.split()[2] for tag in tags if tag[0] == "I"} - KEPT_LINTIAN_INFO
        self.assertEqual((serious, sorted(info)), ([], []), checked.stdout + checked.stderr)
        self.assertEqual(checked.returncode, 0, checked.stderr)

    def test_one_version_everywhere(self):
        # The changelog gives the package's version and the AppStream release entry.
        with tempfile.TemporaryDirectory() as folder:
            run("dpkg-deb", "-x", self.deb, folder)
            changelog = run("dpkg-parsechangelog", "-S", "Version",
                            "-l", folder + "/usr/share/doc/vantrel-console/changelog.gz").stdout.strip()
            with open(folder + "/usr/share/metainfo/%s.metainfo.xml" % APP, encoding="utf-8") as f:
                release = re.search(r'<release version="([^"]+)"', f.read()).group(1)
        self.assertEqual((changelog, release), (VERSION, VERSION))

    def test_contents_and_settings(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout.splitlines()
        files = {line.split()[-1][1:] for line in listing if not line.startswith("d")}
        self.assertEqual(files, FILES)
        with tempfile.TemporaryDirectory() as folder:
            run("dpkg-deb", "-x", self.deb, folder)
            for path in FILES:
                with (gzip.open if path.endswith(".gz") else open)(folder + path, "rb") as f:
                    content = f.read()
                # The settings are compiled into the console; no other file carries them.
                has_settings = PRIMARY.encode() in content and FALLBACK.encode() in content
                self.assertEqual(has_settings, path == "/usr/bin/vantrel-console", path)
                self.assertNotIn(b"ca.pem", content, path)

    def test_install_run_close_remove(self):
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        self.addCleanup(remove_package)
        installed = run(*SUDO, "apt-get", "install", "-y", "-qq", "--no-install-recommends",
                        os.path.abspath(self.deb), env=env)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        listed = set(run("dpkg", "-L", "vantrel-console").stdout.split())
        self.assertTrue(FILES <= listed, listed)
        # `man vantrel-console` finds the page, and the French one for a French reader.
        for language, page in (("en", "/usr/share/man/man1/vantrel-console.1.gz"),
                               ("fr", "/usr/share/man/fr/man1/vantrel-console.1.gz")):
            with self.subTest(language=language):
                found = run("man", "-L", language, "-w", "vantrel-console").stdout.strip()
                self.assertEqual(found, page)

        console = subprocess.Popen(["/usr/bin/vantrel-console"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            window = wait_for(lambda: run("xdotool", "search", "--name", "^%s$" % TITLE).stdout.split(),
                              "the installed console's window")[0]
            self.assertIn('"%s"' % APP, run("xprop", "-id", window, "WM_CLASS").stdout)
            run("wmctrl", "-i", "-c", window)
            self.assertEqual(console.wait(timeout=WAIT), 0)
        finally:
            if console.poll() is None:
                console.kill()
                console.wait()

        removed = run(*SUDO, "apt-get", "remove", "-y", "-qq", "vantrel-console", env=env)
        self.assertEqual(removed.returncode, 0, removed.stderr)
        self.assertEqual([p for p in listed if os.path.isfile(p)], [])
        self.assertNotIn("install ok", run("dpkg-query", "-W", "-f=${Status}", "vantrel-console").stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
