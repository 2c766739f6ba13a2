#!/usr/bin/env python3
"""The build keeps the libraries in their layers: each row adds one include to one file of a copy
of the sources and compiles that file's object alone. A forbidden include (a library that its
target does not link, another library's private header, a toolkit's header in a portable file) must
fail to compile with the header named as not found, on the line added; an allowed one, added the
same way, must compile. Usage: forbidden_includes_test.py SOURCE_DIR"""
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path


@dataclass
class Row:
    what: str
    path: str      # the file given the include
    include: str   # as written after #include
    allowed: bool = False

    @property
    def header(self) -> str:
        return self.include[1:-1]


ROWS = [
    Row("a lower library includes a higher one (calls reaches the window host)",
        "platform/calls/dispatcher.cpp", '"platform/window/windowhost.h"'),
    Row("base includes a library above it",
        "platform/base/secret_text.cpp", '"platform/calls/binding.h"'),
    Row("a sibling on the same floor (keys reaches the fingerprint service)",
        "platform/keys/credstore_secret.cpp", '"platform/fingerprint/fingerprint.h"'),
    Row("a library that its target does not link (the window host reaches the credential store)",
        "platform/window/windowhost_gtk.cpp", '"platform/keys/credstore.h"'),
    Row("a backend file includes a sibling library's private header",
        "platform/window/call_channel_gtk.cpp", '"platform/keys/secret_steps.h"'),
    Row("the program's platform side includes a private header of a library it links",
        "cmd/console/native_gtk.cpp", '"platform/fingerprint/fingerprint_sequence.h"'),
    Row("the program's portable part includes a private header of a library it links",
        "cmd/console/keystore.cpp", '"platform/keys/secret_prompt.h"'),
    Row("a portable library includes GTK",
        "platform/calls/call_queue.cpp", "<gtk/gtk.h>"),
    Row("the portable core includes GLib",
        "cmd/console/server.cpp", "<glib.h>"),
    Row("the portable core includes the GLib helpers of base",
        "cmd/console/address.cpp", '"platform/base/main_turn.h"'),
    Row("the window host includes a public header of calls, which it links",
        "platform/window/call_channel_gtk.cpp", '"platform/calls/origin.h"', allowed=True),
    Row("the credential store's backend includes base's GLib helpers, which it links",
        "platform/keys/secret_steps.cpp", '"platform/base/main_thread.h"', allowed=True),
]


def compile_object(build: Path, path: str) -> subprocess.CompletedProcess:
    """Compiles path's object alone, by its rule in the Makefile of the folder's build tree."""
    relative = Path(path)
    return subprocess.run(["make", "--no-print-directory", "-C", str(build / relative.parent),
                           relative.name + ".o"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)


def with_include(text: str, include: str) -> tuple:
    """The text with the include added after its first include, and the added line's number."""
    lines = text.split("\n")
    first = next(i for i, line in enumerate(lines) if line.startswith("#include"))
    lines.insert(first + 1, f"#include {include}")
    return "\n".join(lines), first + 2


def main() -> int:
    root = Path(sys.argv[1]).resolve()
    failures = 0
    with tempfile.TemporaryDirectory(prefix="vtl-layers-") as tmp:
        source, build = Path(tmp) / "src", Path(tmp) / "build"
        shutil.copytree(root, source, ignore=shutil.ignore_patterns(
            "build*", ".git", "__pycache__", ".cache"))
        configured = subprocess.run(
            ["cmake", "-S", str(source), "-B", str(build), "-DVTL_TESTS=OFF",
             "-DCMAKE_BUILD_TYPE=Debug"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, timeout=600)
        if configured.returncode != 0:
            print("FAILED: the copy does not configure\n" + configured.stdout)
            return 1
        for row in ROWS:
            target = source / row.path
            pristine = target.read_text()
            baseline = compile_object(build, row.path)
            if baseline.returncode != 0:
                failures += 1
                print(f"FAILED: {row.what}: {row.path} does not compile unchanged\n{baseline.stdout}")
                continue
            changed, line = with_include(pristine, row.include)
            target.write_text(changed)
            try:
                result = compile_object(build, row.path)
            finally:
                target.write_text(pristine)
            where = f"{target}:{line}:"
            # As GCC and clang say it.
            refused = result.returncode != 0 and any(
                where in l and row.header in l and ("No such file" in l or "file not found" in l)
                for l in result.stdout.splitlines())
            if row.allowed and result.returncode != 0:
                failures += 1
                print(f"FAILED: {row.what}: {row.include} was refused\n{result.stdout}")
            elif not row.allowed and not refused:
                failures += 1
                print(f"FAILED: {row.what}: {row.include} in {row.path} "
                      f"{'compiled' if result.returncode == 0 else 'failed otherwise'}\n{result.stdout}")
            elif row.allowed:
                print(f"allowed: {row.what}\n    {row.path} + #include {row.include}")
            else:
                message = next(l for l in result.stdout.splitlines() if where in l)
                print(f"refused: {row.what}\n    {message.replace(str(source) + '/', '').strip()}")
    print(f"{len(ROWS) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
