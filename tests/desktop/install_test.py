#!/usr/bin/python3
"""The install rules: `cmake --install` into a temporary prefix puts the console, its desktop entry,
icons and AppStream metainfo in their places, and the desktop's own validators accept them.

Usage: install_test.py BUILD_DIR
"""
import configparser
import os
import struct
import subprocess
import sys
import tempfile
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
}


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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
