#!/usr/bin/python3
"""The release history: data/changelog gives the version of the build, the package and the
AppStream release entries. cmake/Release.cmake reads it as Debian's own parser does, and a
malformed entry stops the configuration with the line that is wrong.

Usage: release_test.py ROOT BUILD_DIR VERSION
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ROOT, BUILD, VERSION = sys.argv[1:4]
CHANGELOG = os.path.join(ROOT, "data", "changelog")
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
TRAILER = " -- Vantrel <support@vantrel.example>  %s"


def entry(version, date, heading=None, trailer=True):
    text = (heading or "vantrel-console (%s) stable; urgency=medium" % version) + "\n\n"
    text += "  * A change.\n\n"
    if trailer:
        text += TRAILER % date + "\n"
    return text


def read_release(changelog_text):
    """Runs cmake/Release.cmake on a changelog; gives (exit status, output, its variables)."""
    with tempfile.TemporaryDirectory() as folder:
        changelog = os.path.join(folder, "changelog")
        with open(changelog, "w", encoding="utf-8") as f:
            f.write(changelog_text)
        script = os.path.join(folder, "read.cmake")
        with open(script, "w", encoding="utf-8") as f:
            f.write('set(VTL_CHANGELOG "%s")\n' % changelog)
            f.write('include("%s")\n' % os.path.join(ROOT, "cmake", "Release.cmake"))
            for name in ("VTL_VERSION", "VTL_RELEASE_DATE", "VTL_APPSTREAM_RELEASES"):
                f.write('message(STATUS "%s=[${%s}]")\n' % (name, name))
        done = subprocess.run(["cmake", "-P", script], capture_output=True, text=True, timeout=60)
    values = dict(re.findall(r"-- (VTL_\w+)=\[(.*?)\]", done.stdout, re.S))
    return done.returncode, done.stdout + done.stderr, values


def debian_entries(path):
    """(version, YYYY-MM-DD as written) of every entry, by dpkg-parsechangelog."""
    out = subprocess.run(["dpkg-parsechangelog", "-l", path, "--all", "--format", "rfc822"],
                         capture_output=True, text=True, check=True, timeout=60).stdout
    entries = []
    for stanza in out.split("\n\n"):
        version = re.search(r"^Version: (.+)$", stanza, re.M)
        date = re.search(r"^Date: \w+, (\d+) (\w+) (\d+) ", stanza, re.M)
        if version and date:
            day, month, year = date.groups()
            iso = "%s-%02d-%02d" % (year, MONTHS.index(month) + 1, int(day))
            entries.append((version.group(1), iso))
    return entries


class ReleaseTest(unittest.TestCase):
    def test_the_project_agrees_with_its_changelog(self):
        entries = debian_entries(CHANGELOG)
        self.assertEqual(entries[0][0], VERSION)
        metainfo = ET.parse(os.path.join(BUILD, "data", "org.vantrel.Console.metainfo.xml")).getroot()
        releases = [(r.get("version"), r.get("date")) for r in metainfo.findall("releases/release")]
        self.assertEqual(releases, entries)

    def test_entries_become_releases_newest_first(self):
        text = (entry("1.2", "Tue, 2 Mar 2027 10:00:00 +0100") + "\n"
                + entry("1.0.0", "Fri, 18 Dec 2026 00:00:00 +0000"))
        status, output, values = read_release(text)
        self.assertEqual(status, 0, output)
        self.assertEqual(values["VTL_VERSION"], "1.2")
        self.assertEqual(values["VTL_RELEASE_DATE"], "2027-03-02")
        releases = re.findall(r'<release version="([^"]+)" date="([^"]+)"/>',
                              values["VTL_APPSTREAM_RELEASES"])
        self.assertEqual(releases, [("1.2", "2027-03-02"), ("1.0.0", "2026-12-18")])
        with tempfile.NamedTemporaryFile("w", suffix="changelog") as f:  # Debian's parser agrees
            f.write(text)
            f.flush()
            self.assertEqual(debian_entries(f.name), [("1.2", "2027-03-02"), ("1.0.0", "2026-12-18")])

    def test_malformed_changelogs_stop_the_configuration(self):
        date = "Fri, 18 Dec 2026 00:00:00 +0000"
        cases = [
            ("empty", "", 1, "no entry"),
            ("Debian revision", entry("1.0.0-1", date), 1, "is not two to four numbers"),
            ("version with letters", entry("1.0rc1", date), 1, "is not two to four numbers"),
            ("no urgency", entry("1.0.0", date, heading="vantrel-console (1.0.0) stable"), 1,
             "an entry starts"),
            ("no trailer", entry("1.0.0", date, trailer=False), 1, "has no"),
            ("trailer lost between entries", entry("1.1", date, trailer=False) + entry("1.0", date), 1,
             "has no"),
            ("unknown month", entry("1.0.0", "Fri, 18 Dez 2026 00:00:00 +0000"), 5, "unknown month"),
            ("one blank before the date", entry("1.0.0", date).replace(">  Fri", "> Fri"), 5,
             "a trailer reads"),
        ]
        for name, text, line, message in cases:
            with self.subTest(name):
                status, output, _ = read_release(text)
                self.assertNotEqual(status, 0, output)
                self.assertIn("changelog:%d: " % line, output)
                self.assertIn(message, output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
