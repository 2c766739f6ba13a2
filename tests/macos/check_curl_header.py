#!/usr/bin/env python3
"""Our stand-in <curl/curl.h> of libcurl 7.79.1 (tests/macos/decls/curl-7.79.1) gives every
number it declares (options, results, flags) the value that libcurl's own headers, installed on this
machine, give it: each pair becomes a static_assert compiled against those headers. A wrong number
is named with its line. Usage: check_curl_header.py SOURCE_DIR"""
import os
import re
import subprocess
import sys
from pathlib import Path

# The LLVM of this release, as scripts/check-macos found it (scripts/llvm).
COMPILER = os.path.join(os.environ["VTL_LLVM_BIN"], "clang++")
STANDIN = "tests/macos/decls/curl-7.79.1/curl/curl.h"
# NAME = value, in an enumeration; #define NAME value. Our own helpers and the version are not
# libcurl's numbers.
ENUMERATOR = re.compile(r"^\s*(CURL\w+)\s*=\s*([^,]+),", re.M)
DEFINE = re.compile(r"^#define\s+(CURL\w+)\s+(.+)$", re.M)


def main() -> int:
    path = Path(sys.argv[1]) / STANDIN
    text = path.read_text()
    pairs = [(m, text[: m.start()].count("\n") + 1) for m in ENUMERATOR.finditer(text)]
    pairs += [(m, text[: m.start()].count("\n") + 1) for m in DEFINE.finditer(text)]
    checks = "".join(
        f'static_assert(({m.group(1)}) == ({m.group(2).strip()}), "{path}:{line}: {m.group(1)}");\n'
        for m, line in sorted(pairs, key=lambda pair: pair[1]))
    source = "#include <curl/curl.h>\n" + checks
    result = subprocess.run([COMPILER, "-std=c++20", "-fsyntax-only", "-x", "c++", "-"],
                            input=source, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        failed = re.findall(r'static.assert(?:ion)? failed.*?"([^"]+)"', result.stdout)
        for message in failed or [result.stdout]:
            print(f"check-macos: {message}: not libcurl's number")
        return 1
    print(f"check-macos: our libcurl 7.79.1 header: {len(pairs)} numbers, each libcurl's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
