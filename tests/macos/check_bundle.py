#!/usr/bin/env python3
"""What a Mac needs of the cross-built "Vantrel Console.app", checked with llvm-otool, llvm-nm and
plistlib: both slices built for macOS 12.3 (LC_BUILD_VERSION), every library named by a load
command either the system's (/System/Library, /usr/lib) or carried by the bundle (@rpath, found
through the executable's LC_RPATH), the five frameworks linked, every imported symbol bound to the
library a Mac takes it from (so that a stub of ours in the wrong library is caught, or one that
exports a name which a library it re-exports exports too), and the Info.plist a Mac reads. Each failure names the slice, the load command, the symbol or the plist key.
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
# framework's API (from Apple's documentation, as the header is); the root class is the
# Objective-C runtime's. Names of no declaration of ours go by their family; the rest (the C
# library, POSIX, dispatch, blocks, the unwinder) is libSystem's. The library that exports it is
# then the one among that library and those it re-exports, followed as the stubs list them, whose
# stub exports it: Foundation's NSArray is CoreFoundation's, which Foundation re-exports, and
# there a Mac's linker binds it. No two of them may export it.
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


STUBS = "tests/macos/decls/stubs"
TBD_KEY = re.compile(r"^(\s*(?:- )?)([a-z-]+):\s*(.*)$")
# The Mach-O symbols of a .tbd file's Objective-C entries, by their key.
OBJC_SYMBOLS = {"objc-classes": ["_OBJC_CLASS_$_", "_OBJC_METACLASS_$_"],
                "objc-eh-types": ["_OBJC_EHTYPE_$_"], "objc-ivars": ["_OBJC_IVAR_$_"]}


def library_name(install_name: str) -> str:
    """A library as llvm-nm names it: /usr/lib/libSystem.B.dylib is libSystem."""
    return install_name.rsplit("/", 1)[-1].split(".")[0]


def tbd_fields(text: str) -> list:
    """(section, key, values) of each list of a text stub (tbd-version 4, written as ours are):
    the top-level key it is under, its own key, and the names between its brackets."""
    lines = [line for line in text.splitlines() if not line.lstrip().startswith("#")]
    fields, section = [], None
    i = 0
    while i < len(lines):
        match = TBD_KEY.match(lines[i])
        i += 1
        if not match:
            continue
        indent, key, rest = match.groups()
        if not indent:
            section = key
        if not rest.startswith("["):
            if not indent and rest:
                fields.append((section, key, [rest.strip("'\"")]))
            continue
        while "]" not in rest and i < len(lines):
            rest += " " + lines[i]
            i += 1
        values = [v.strip().strip("'\"") for v in rest[1:rest.index("]")].split(",")]
        fields.append((section, key, [v for v in values if v]))
    return fields


def stub_exports(source: Path) -> tuple:
    """The names each of our stubs exports, as Mach-O symbols, and the libraries each re-exports,
    all by library name."""
    exports, reexports = defaultdict(set), defaultdict(list)
    for stub in sorted({p.resolve() for p in (source / STUBS).rglob("*.tbd")}):
        fields = tbd_fields(stub.read_text())
        library = library_name(next(v[0] for s, k, v in fields if k == "install-name"))
        for section, key, values in fields:
            if section == "reexported-libraries" and key == "libraries":
                reexports[library] += [library_name(v) for v in values]
            elif section == "exports" and key in OBJC_SYMBOLS:
                exports[library].update(p + v for v in values for p in OBJC_SYMBOLS[key])
            elif section == "exports" and key in ("symbols", "weak-symbols"):
                exports[library].update(values)
    return exports, reexports


def exporters(symbol: str, library: str, exports: dict, reexports: dict) -> list:
    """The library and those it re-exports, transitively, whose stubs export the symbol."""
    found, pending, seen = [], [library], set()
    while pending:
        current = pending.pop(0)
        if current in seen:
            continue
        seen.add(current)
        if symbol in exports.get(current, ()):
            found.append(current)
        pending += reexports.get(current, [])
    return found


def imports(executable: Path, arch: str) -> list:
    """(symbol, library) of each undefined symbol of the slice, as dyld binds it."""
    found = subprocess.run([NM, "-m", "--undefined-only", "--arch=" + arch, str(executable)],
                           check=True, stdout=subprocess.PIPE, text=True).stdout
    return re.findall(r"external (\S+)(?: \(from (\S+)\))?", found)


def check_imports(executable: Path, archs: list, source: Path) -> tuple:
    homes = declared_homes(source)
    exports, reexports = stub_exports(source)
    problems, listing = [], defaultdict(lambda: defaultdict(list))
    for arch in archs:
        for symbol, library in imports(executable, arch):
            listing[library or "(flat)"][symbol].append(arch)
            if symbol in COMPILER_RUNTIME:
                problems.append(f"{arch}: {symbol} imported from {library}: it is the compiler's "
                                f"runtime's, linked statically on a Mac")
                continue
            declared = homes.get(symbol) or next(
                (lib for family, lib in FAMILIES if family.match(symbol)), EVERYTHING_ELSE)
            found = exporters(symbol, declared, exports, reexports)
            if len(found) > 1:
                problems.append(f"{arch}: {symbol} exported by the stubs of {found[0]} and of "
                                f"{', '.join(found[1:])}, which {found[0]} re-exports: a Mac's "
                                f"libraries export it once")
                continue
            home = found[0] if found else declared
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
