#!/usr/bin/env python3
"""Rules of the macOS sources that no compiler checks: every LocalAuthentication policy evaluated
is the one named constant biometricPolicy (pinned to biometrics by a static_assert), never a policy
spelt again at a call site. Each breach is named by file and line. Usage: check_sources.py SOURCE_DIR"""
import re
import sys
from pathlib import Path

# Every Objective-C++ source of the program and of its libraries.
SOURCE_GLOBS = ["cmd/**/*.mm", "platform/**/*.mm"]
POLICY_CALL = re.compile(r"\b(?:canEvaluatePolicy|evaluatePolicy)\s*:\s*([^\s\]]+)")


def main() -> int:
    root = Path(sys.argv[1])
    problems = []
    for path in sorted(p for pattern in SOURCE_GLOBS for p in root.glob(pattern)):
        text = path.read_text()
        for match in POLICY_CALL.finditer(text):
            if match.group(1) != "biometricPolicy":
                line = text[: match.start()].count("\n") + 1
                problems.append(f"{path}:{line}: error: the Touch ID check evaluates "
                                f"{match.group(1)}; it must use biometricPolicy")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
