#!/usr/bin/python3
"""The install rules: `cmake --install` into a temporary prefix puts the console, its desktop entry,
icons, AppStream metainfo, manual pages, copyright and changelog in their places, and the desktop's
own validators and the manual reader accept them.

Usage: install_test.py BUILD_DIR
"""
import configparser
import gzip
import os
import struct
import subprocess
import sys
import tempfile
import re
import unittest
import xml.etree.ElementTree as ET

BUILD = sys.argv[1]
APP = "org.vantrel.Console"
EXPECTED = {
    "bin/vantrel-console",
    "share/applications/%s.desktop" % APP,
    "share/icons/hicolor/scalable/apps/%s.svg" % APP,
    "share/icons/hicolor/128x128/apps/%s.png" % APP,
    "share/metainfo/%s.metainfo.xml" % APP,
    "share/man/man1/vantrel-console.1.gz",
    "share/man/fr/man1/vantrel-console.1.gz",
    "share/doc/vantrel-console/copyright",
    "share/doc/vantrel-console/changelog.gz",
}
# What the manual page must name, in each language: its sections, then what the program honours
# and needs.
SUBJECTS = ["HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "HOME",
            "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
            "$HOME/Library/Application Support/VantrelConsole/touchid-", "fprintd",
            "fprintd-enroll(1)", "Secret Service", "VTL_PRIMARY_SERVER", "VTL_FALLBACK_SERVER"]
MANUALS = {
    "share/man/man1/vantrel-console.1.gz": [
        "NAME", "vantrel-console - desktop console of the Vantrel remote-assistance service",
        "SYNOPSIS", "OPTIONS", "None.", "EXIT STATUS", "ENVIRONMENT", "FILES", "NOTES",
        "one console per session", "finger enrolled"],
    "share/man/fr/man1/vantrel-console.1.gz": [
        "NOM", "vantrel-console - console de bureau du service d'assistance à distance Vantrel",
        "SYNOPSIS", "OPTIONS", "Aucune.", "CODE DE RETOUR", "ENVIRONNEMENT", "FICHIERS", "NOTES",
        "une console par session", "doigt enregistré"],
}


def cache_value(name):
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        return re.search(r"^%s:\w+=(.*)$" % name, f.read(), re.M).group(1)


def render_manual(path):
    """The page as `man` shows it, and what `man --warnings` says about it (lintian's call)."""
    env = dict(os.environ, LC_ALL="C.UTF-8", MANROFFSEQ="", MANWIDTH="80")
    checked = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", path],
                             capture_output=True, text=True, env=env, timeout=60)
    # Lines wide enough that nothing is broken or hyphenated.
    shown = subprocess.run(["man", "-l", path], capture_output=True, text=True,
                           env=dict(env, MANPAGER="cat", MANWIDTH="1000"), timeout=60)
    return " ".join(shown.stdout.split()), checked.stderr + shown.stderr


def deb822(text):
    """Paragraphs of a Debian control-style file, as dictionaries; continuation lines are kept."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields, name = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            else:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def gzip_header_is_reproducible_and_best(path):
    with open(path, "rb") as f:
        header = f.read(10)
    # No file name (FLG bit 3), no time stamp, "maximum compression" in XFL.
    return (header[:3] == b"\x1f\x8b\x08" and not header[3] & 0x08 and header[4:8] == b"\0\0\0\0"
            and header[8] == 2)


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n" and header[12:16] == b"IHDR", path
    return struct.unpack(">II", header[16:24])


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.prefix = cls.folder.name
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_the_expected_files_and_no_others(self):
        found = {os.path.relpath(os.path.join(d, f), self.prefix)
                 for d, _, files in os.walk(self.prefix) for f in files}
        self.assertEqual(found, EXPECTED)
        self.assertTrue(os.access(self.path("bin/vantrel-console"), os.X_OK))

    def test_desktop_entry(self):
        entry_path = self.path("share/applications/%s.desktop" % APP)
        subprocess.run(["desktop-file-validate", entry_path], check=True, timeout=60)
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry_path, encoding="utf-8")
        entry = parser["Desktop Entry"]
        for key, value in (("Name", "Vantrel Console"), ("Exec", "vantrel-console"), ("Icon", APP),
                           ("Categories", "Network;RemoteAccess;"), ("StartupNotify", "true"),
                           ("StartupWMClass", APP)):
            with self.subTest(key=key):
                self.assertEqual(entry[key], value)
        for key in ("Comment", "GenericName"):
            with self.subTest(key=key):
                self.assertIn("assistance à distance", entry[key])

    def test_icons(self):
        self.assertEqual(png_size(self.path("share/icons/hicolor/128x128/apps/%s.png" % APP)), (128, 128))
        svg = ET.parse(self.path("share/icons/hicolor/scalable/apps/%s.svg" % APP)).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")

    def test_metainfo(self):
        path = self.path("share/metainfo/%s.metainfo.xml" % APP)
        subprocess.run(["appstreamcli", "validate", "--no-net", path], check=True,
                       stdout=subprocess.DEVNULL, timeout=60)
        component = ET.parse(path).getroot()
        self.assertEqual(component.findtext("id"), APP)
        self.assertEqual(component.find("launchable").text, APP + ".desktop")
        self.assertIn("assistance à distance", component.findtext("summary"))
        self.assertIn("fenêtre du bureau", "".join(component.find("description").itertext()))
        image = component.find("screenshots/screenshot/image").text
        self.assertTrue(image.startswith("https://") and image.endswith("/docs/screenshot.png"), image)

    def test_manual_pages(self):
        version = cache_value("CMAKE_PROJECT_VERSION")
        for page, texts in MANUALS.items():
            with self.subTest(page=page):
                path = self.path(page)
                self.assertTrue(gzip_header_is_reproducible_and_best(path), page)
                shown, warnings = render_manual(path)
                self.assertEqual(warnings, "")
                for text in texts + SUBJECTS + ["vantrel-console " + version]:
                    self.assertIn(text, shown)

    def test_copyright_and_changelog(self):
        with open(self.path("share/doc/vantrel-console/copyright"), encoding="utf-8") as f:
            header, files, *licenses = deb822(f.read())
        self.assertEqual(header["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        metainfo = ET.parse(self.path("share/metainfo/%s.metainfo.xml" % APP)).getroot()
        licence = metainfo.findtext("project_license")
        self.assertEqual((files["Files"], files["License"]), ("*", licence))
        self.assertIn("Vantrel", files["Copyright"])
        texts = [p["License"] for p in licenses if p["License"].split("\n")[0] == licence]
        self.assertEqual(len(texts), 1)
        self.assertIn("All rights reserved", texts[0])

        changelog = self.path("share/doc/vantrel-console/changelog.gz")
        self.assertTrue(gzip_header_is_reproducible_and_best(changelog))
        source = os.path.join(cache_value("CMAKE_HOME_DIRECTORY"), "data", "changelog")
        with gzip.open(changelog, "rt", encoding="utf-8") as f, open(source, encoding="utf-8") as g:
            self.assertEqual(f.read(), g.read())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
