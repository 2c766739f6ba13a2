#!/usr/bin/env python3
"""What a Mac needs of the cross-built "Vantrel Console.app", checked with llvm-otool and plistlib:
both slices built for macOS 12.3 (LC_BUILD_VERSION), every library named by a load command either
the system's (/System/Library, /usr/lib) or carried by the bundle (@rpath, found through the
executable's LC_RPATH), the five frameworks linked, and the Info.plist a Mac reads.
Each failure names the slice, the load command or the plist key. Usage: check_bundle.py APP [ARCH;ARCH]"""
import plistlib
import re
import subprocess
import sys
from pathlib import Path

OTOOL = "llvm-otool-14"
ARCHS = ["arm64", "x86_64"]
MINIMUM_MACOS = "12.3"
FRAMEWORKS = ["AppKit", "WebKit", "Foundation", "LocalAuthentication", "Security"]
# Keys the console's Info.plist must hold, and the value each must have (None: any non-empty text).
PLIST = {
    "CFBundleIdentifier": "org.vantrel.Console",
    "CFBundleExecutable": "Vantrel Console",
    "CFBundlePackageType": "APPL",
    "LSMinimumSystemVersion": MINIMUM_MACOS,
    "NSPrincipalClass": "NSApplication",
    "NSHighResolutionCapable": True,
    "CFBundleDevelopmentRegion": "fr",
    "CFBundleIconFile": None,
    "NSLocalNetworkUsageDescription": None,
}
FRENCH_WORDS = {"le", "la", "les", "de", "du", "des", "votre", "au", "se", "pour", "et", "un", "une"}


def otool(*args: str) -> str:
    return subprocess.run([OTOOL, *args], check=True, stdout=subprocess.PIPE, text=True).stdout


def load_commands(executable: Path, arch: str) -> list:
    """The load commands of one slice, each as a dict of its fields."""
    commands, current = [], None
    for line in otool("-l", "-arch", arch, str(executable)).splitlines():
        if line.startswith("Load command"):
            current = {}
            commands.append(current)
        elif current is not None and line.strip():
            key, _, value = line.strip().partition(" ")
            current.setdefault(key, value.strip())
    return commands


def check_slices(app: Path, executable: Path, archs: list) -> list:
    problems = []
    found = otool("-f", str(executable))
    if len(archs) > 1 and "fat_magic" not in found.lower() and "nfat_arch" not in found:
        problems.append(f"{executable.name}: not a universal executable")
    for arch in archs:
        commands = load_commands(executable, arch)
        builds = [c for c in commands if c.get("cmd") == "LC_BUILD_VERSION"]
        if len(builds) != 1 or builds[0].get("platform") != "macos" or builds[0].get("minos") != MINIMUM_MACOS:
            problems.append(f"{arch}: LC_BUILD_VERSION is not platform macos, minos {MINIMUM_MACOS}: {builds}")
        rpaths = [re.sub(r" \(offset \d+\)$", "", c["path"]) for c in commands if c.get("cmd") == "LC_RPATH"]
        for c in commands:
            if c.get("cmd") not in ("LC_LOAD_DYLIB", "LC_LOAD_WEAK_DYLIB", "LC_REEXPORT_DYLIB"):
                continue
            name = re.sub(r" \(offset \d+\)$", "", c["name"])
            if name.startswith(("/System/Library/", "/usr/lib/")):
                continue
            if name.startswith("@rpath/"):
                carried = [r for r in rpaths if r.startswith("@executable_path/")
                           and (executable.parent / r.removeprefix("@executable_path/") / name.removeprefix("@rpath/")).is_file()]
                if carried:
                    inside = executable.parent / carried[0].removeprefix("@executable_path/") / name.removeprefix("@rpath/")
                    if app.resolve() not in inside.resolve().parents:
                        problems.append(f"{arch}: {c['cmd']} {name}: found outside the bundle")
                    elif otool("-D", str(inside)).splitlines()[-1].strip() != name:
                        problems.append(f"{arch}: {c['cmd']} {name}: the bundled library names itself otherwise")
                    continue
                problems.append(f"{arch}: {c['cmd']} {name}: the bundle does not carry it (LC_RPATH {rpaths})")
                continue
            problems.append(f"{arch}: {c['cmd']} {name}: neither the system's nor the bundle's")
        linked = " ".join(re.sub(r" \(offset \d+\)$", "", c["name"]) for c in commands if c.get("cmd") == "LC_LOAD_DYLIB")
        for framework in FRAMEWORKS:
            if f"/System/Library/Frameworks/{framework}.framework/" not in linked:
                problems.append(f"{arch}: framework {framework} is not linked")
    return problems


def check_plist(app: Path) -> list:
    path = app / "Contents/Info.plist"
    try:
        info = plistlib.loads(path.read_bytes())
    except Exception as error:  # any parse failure is the finding
        return [f"{path}: does not parse: {error}"]
    problems = []
    for key, wanted in PLIST.items():
        value = info.get(key)
        if wanted is None:
            if not isinstance(value, str) or not value.strip():
                problems.append(f"Info.plist key {key}: missing or empty")
        elif value != wanted:
            problems.append(f"Info.plist key {key}: {value!r}, expected {wanted!r}")
    reason = info.get("NSLocalNetworkUsageDescription", "")
    if isinstance(reason, str) and not FRENCH_WORDS & set(re.findall(r"\w+", reason.lower())):
        problems.append(f"Info.plist key NSLocalNetworkUsageDescription: not French: {reason!r}")
    icon = info.get("CFBundleIconFile")
    if isinstance(icon, str) and icon:
        file = app / "Contents/Resources" / (icon if icon.endswith(".icns") else icon + ".icns")
        if not file.is_file() or file.read_bytes()[:4] != b"icns":
            problems.append(f"Info.plist key CFBundleIconFile: {icon!r}: no .icns in Contents/Resources")
    if info.get("CFBundleExecutable") and not (app / "Contents/MacOS" / info["CFBundleExecutable"]).is_file():
        problems.append("Info.plist key CFBundleExecutable: no such file in Contents/MacOS")
    return problems


def main() -> int:
    app = Path(sys.argv[1])
    executable = app / "Contents/MacOS/Vantrel Console"
    if not executable.is_file():
        print(f"check-macos: {executable}: missing")
        return 1
    archs = sys.argv[2].split(";") if len(sys.argv) > 2 else ARCHS
    problems = check_slices(app, executable, archs) + check_plist(app)
    for problem in problems:
        print(f"check-macos: {problem}")
    if problems:
        return 1
    print("check-macos: Vantrel Console.app: " + " + ".join(archs) + " for macOS " + MINIMUM_MACOS +
          ", load commands:\n    " + "\n    ".join(otool("-L", str(executable)).splitlines()[1:]).replace("\t", ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
