#!/usr/bin/env python3
"""Makes the macOS application icon (.icns) from an SVG: each size rendered to PNG by rsvg-convert
and stored as one element of the icns container (4-byte type, 4-byte big-endian length including
those 8 bytes, then the PNG), after the container's own "icns" header and total length.
Usage: make_icns.py RSVG_CONVERT SVG OUTPUT"""
import struct
import subprocess
import sys
from pathlib import Path

# The icns element types that hold PNG data, by pixel size.
ELEMENTS = [("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256),
            ("ic09", 512), ("ic10", 1024)]


def main() -> int:
    rsvg, svg, output = sys.argv[1:4]
    body = b""
    for kind, size in ELEMENTS:
        png = subprocess.run([rsvg, "-w", str(size), "-h", str(size), "-f", "png", svg],
                             check=True, stdout=subprocess.PIPE).stdout
        if not png.startswith(b"\x89PNG\r\n\x1a\n"):
            print(f"make_icns: rsvg-convert gave no PNG for {size} px", file=sys.stderr)
            return 1
        body += kind.encode("ascii") + struct.pack(">I", 8 + len(png)) + png
    Path(output).parent.mkdir(parents=True, exist_ok=True)
    Path(output).write_bytes(b"icns" + struct.pack(">I", 8 + len(body)) + body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
