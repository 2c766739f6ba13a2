#!/usr/bin/env python3
"""What a Mac needs of the cross-built "Vantrel Console.app", checked with llvm-otool, llvm-nm and
plistlib: both slices built for macOS 12.3 (LC_BUILD_VERSION), every library named by a load
command either the system's (/System/Library, /usr/lib) or carried by the bundle (@rpath, found
through the executable's LC_RPATH), the five frameworks linked, every imported symbol bound to the
library a Mac takes it from (so that a stub of ours in the wrong library is caught), and the
Info.plist a Mac reads. Each failure names the slice, the load command, the symbol or the plist key.
Usage: check_bundle.py [--list-imports] APP [ARCH;ARCH [SOURCE_DIR]]
(--list-imports: every imported symbol, by library; else their number by library.)"""
import os
import plistlib
import re
import subprocess
import sys
import textwrap
from collections import defaultdict
from pathlib import Path

# The LLVM of this release, as scripts/check-macos found it (scripts/llvm).
OTOOL = os.path.join(os.environ["VTL_LLVM_BIN"], "llvm-otool")
NM = os.path.join(os.environ["VTL_LLVM_BIN"], "llvm-nm")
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
        # otool names the platform (LLVM 14) or gives its number (later LLVM): PLATFORM_MACOS is 1.
        if (len(builds) != 1 or builds[0].get("platform") not in ("macos", "1")
                or builds[0].get("minos") != MINIMUM_MACOS):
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


# Where a Mac takes each imported symbol. The compiler's runtime is linked statically, never
# imported. A class, function or constant declared in one of our framework headers is that
# framework's (from Apple's documentation, as the header is); the root class is the Objective-C
# runtime's. Names of no declaration of ours go by their family; the rest (the C library, POSIX,
# dispatch, blocks, the unwinder) is libSystem's.
COMPILER_RUNTIME = {"___isPlatformVersionAtLeast", "___isOSVersionAtLeast"}
FAMILIES = [
    (re.compile(r"^(_objc_|__objc_|___objc_)"), "libobjc"),
    (re.compile(r"^(__Z|___cxa_|___gxx_personality_)"), "libc++"),  # libc++abi, re-exported
    (re.compile(r"^___CFConstantStringClassReference$"), "CoreFoundation"),  # @"..." literals
    (re.compile(r"^_curl_"), "libcurl"),
    (re.compile(r"^_uri[A-Z]"), "liburiparser"),
]
EVERYTHING_ELSE = "libSystem"
EXPORTED = re.compile(r"\b(?:CF_EXPORT|FOUNDATION_EXPORT|APPKIT_EXTERN)\b([^;]*);")
AVAILABILITY = re.compile(r"\bAPI_[A-Z]+\((?:[^()]|\([^()]*\))*\)")
CLASS = re.compile(r"@interface\s+(\w+)\b(?!\s*\()")


def declared_homes(source: Path) -> dict:
    """Each class and exported C name of our declarations, with the library that declares it."""
    decls = source / "tests/macos/decls"
    homes = {}
    headers = [(h, h.parents[1].name.removesuffix(".framework"))
               for h in sorted((decls / "Frameworks").glob("*.framework/Headers/*.h"))]
    headers += [(h, "libobjc") for h in sorted((decls / "include/objc").glob("*.h"))]
    for header, library in headers:
        text = re.sub(r"^\s*#.*$", "", header.read_text(), flags=re.M)  # macros are no declarations
        for name in CLASS.findall(text):
            homes["_OBJC_CLASS_$_" + name] = homes["_OBJC_METACLASS_$_" + name] = library
        for declaration in EXPORTED.findall(text):
            declaration = AVAILABILITY.sub("", declaration).split("(")[0]
            homes["_" + re.findall(r"\w+", declaration)[-1]] = library
    return homes


def imports(executable: Path, arch: str) -> list:
    """(symbol, library) of each undefined symbol of the slice, as dyld binds it."""
    found = subprocess.run([NM, "-m", "--undefined-only", "--arch=" + arch, str(executable)],
                           check=True, stdout=subprocess.PIPE, text=True).stdout
    return re.findall(r"external (\S+)(?: \(from (\S+)\))?", found)


def check_imports(executable: Path, archs: list, source: Path) -> tuple:
    homes = declared_homes(source)
    problems, listing = [], defaultdict(lambda: defaultdict(list))
    for arch in archs:
        for symbol, library in imports(executable, arch):
            listing[library or "(flat)"][symbol].append(arch)
            if symbol in COMPILER_RUNTIME:
                problems.append(f"{arch}: {symbol} imported from {library}: it is the compiler's "
                                f"runtime's, linked statically on a Mac")
                continue
            home = homes.get(symbol) or next(
                (lib for family, lib in FAMILIES if family.match(symbol)), EVERYTHING_ELSE)
            if library != home:
                problems.append(f"{arch}: {symbol} imported from {library or 'no library'}; "
                                f"a Mac has it in {home}")
    # Each library's names; one that not every slice imports carries the slices that do.
    return problems, {library: [n + ("" if len(a) == len(archs) else f" ({'+'.join(a)})")
                                for n, a in sorted(listing[library].items())]
                      for library in sorted(listing)}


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
    arguments = sys.argv[1:]
    list_imports = arguments[:1] == ["--list-imports"]
    arguments = arguments[1:] if list_imports else arguments
    app = Path(arguments[0])
    executable = app / "Contents/MacOS/Vantrel Console"
    if not executable.is_file():
        print(f"check-macos: {executable}: missing")
        return 1
    archs = arguments[1].split(";") if len(arguments) > 1 else ARCHS
    source = Path(arguments[2]) if len(arguments) > 2 else Path(__file__).resolve().parents[2]
    import_problems, listing = check_imports(executable, archs, source)
    problems = check_slices(app, executable, archs) + import_problems + check_plist(app)
    for problem in problems:
        print(f"check-macos: {problem}")
    if problems:
        return 1
    print("check-macos: Vantrel Console.app: " + " + ".join(archs) + " for macOS " + MINIMUM_MACOS +
          ", load commands:\n    " + "\n    ".join(otool("-L", str(executable)).splitlines()[1:]).replace("\t", ""))
    if list_imports:
        print("check-macos: imports, each from the library a Mac takes it from:")
        for library, names in listing.items():
            print("\n".join(textwrap.wrap(f"{library} ({len(names)}): " + " ".join(names), 100,
                                           initial_indent="    ", subsequent_indent="        ",
                                           break_on_hyphens=False, break_long_words=False)))
    else:
        print("check-macos: imports, each from the library a Mac takes it from: " +
              ", ".join(f"{library} {len(names)}" for library, names in listing.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
