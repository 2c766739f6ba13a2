#!/usr/bin/env python3
"""The macOS check can fail: each deliberate mistake of the table, applied to a copy of the
sources, must make scripts/check-macos fail with a compiler message naming the line that shows
the mistake. Usage: mistakes_test.py SOURCE_DIR"""
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

NATIVE = "cmd/console/native_cocoa.mm"
HOST = "platform/windowhost_cocoa.mm"
STORE = "platform/credstore_keychain.cpp"
APPKIT = "platform/macos_decls/Frameworks/AppKit.framework/Headers/AppKit.h"
LOCALAUTH = ("platform/macos_decls/Frameworks/LocalAuthentication.framework/Headers/"
             "LocalAuthentication.h")


@dataclass
class Mistake:
    what: str
    path: str      # the file the mistake is made in
    before: str    # text that occurs exactly once in it
    after: str
    # The line the message must name: the changed line itself, or (file, text on that line)
    # when the mistake shows elsewhere, e.g. a constant caught by its static_assert.
    shows_at: tuple = None


MISTAKES = [
    Mistake("a misspelt selector", NATIVE,
            '[panel setPrompt:@"Envoyer"];', '[panel setPromt:@"Envoyer"];'),
    Mistake("the scheduling policy without @available", NATIVE,
            "if (@available(macOS 14.0, *)) {", "{",
            shows_at=(NATIVE, "inactiveSchedulingPolicy = WKInactiveSchedulingPolicyNone")),
    Mistake("an API of macOS 13.3 without @available", HOST,
            "if (@available(macOS 13.3, *)) impl->view.inspectable = YES;",
            "impl->view.inspectable = YES;"),
    Mistake("a wrong LAContext reply block type", NATIVE,
            "reply:^(BOOL success, NSError* _Nullable error) {",
            "reply:^(BOOL success, NSString* _Nullable error) {"),
    Mistake("a WKUIDelegate method with a wrong signature", NATIVE,
            "completionHandler:(void (^)(NSArray<NSURL*>* _Nullable URLs))completionHandler {",
            "completionHandler:(void (^)(NSURL* _Nullable URL))completionHandler {"),
    Mistake("a WKUIDelegate method missing (its name misspelt)", NATIVE,
            "    runJavaScriptConfirmPanelWithMessage:(NSString*)message\n"
            "                        initiatedByFrame:(WKFrameInfo*)frame\n"
            "                       completionHandler:(void (^)(BOOL result))completionHandler {",
            "    runJavaScriptConfirmPanelWithMesage:(NSString*)message\n"
            "                        initiatedByFrame:(WKFrameInfo*)frame\n"
            "                       completionHandler:(void (^)(BOOL result))completionHandler {",
            shows_at=(NATIVE, "@implementation VTLDelegate")),
    Mistake("a nil where AppKit needs a window", NATIVE,
            "[panel beginSheetModalForWindow:window", "[panel beginSheetModalForWindow:webView.window"),
    Mistake("a keychain call with a wrong argument type", STORE,
            "SecItemCopyMatching(query.get(), &result)", "SecItemCopyMatching(query.get(), result)"),
    Mistake("a constant off by one (autoresizing mask)", APPKIT,
            "NSViewHeightSizable = 16", "NSViewHeightSizable = 17",
            shows_at=(NATIVE, "static_assert(followsContainer == 18")),
    Mistake("a constant off by one (biometrics policy)", LOCALAUTH,
            "LAPolicyDeviceOwnerAuthenticationWithBiometrics API_AVAILABLE(macos(10.12.2)) = 1",
            "LAPolicyDeviceOwnerAuthenticationWithBiometrics API_AVAILABLE(macos(10.12.2)) = 2",
            shows_at=(NATIVE, "static_assert(LAPolicyDeviceOwnerAuthenticationWithBiometrics == 1")),
]


def line_of(text: str, needle: str) -> int:
    assert text.count(needle) == 1, f"{needle!r} must occur exactly once"
    return text[: text.index(needle)].count("\n") + 1


def run_check(source: Path, build: Path) -> subprocess.CompletedProcess:
    return subprocess.run(
        ["bash", str(source / "scripts/check-macos"), "--arch", "arm64", str(source), str(build)],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)


def check_mistakes(root: Path, mistakes: list, workdir: Path) -> list:
    """Runs the check on one copy of the sources, once unchanged, then once per mistake.
    Gives one (mistake, None or what went wrong, the message that named the line) per mistake."""
    source, build = workdir / "src", workdir / "build"
    shutil.copytree(root, source, ignore=shutil.ignore_patterns(
        "build*", ".git", "__pycache__", ".cache"))
    baseline = run_check(source, build)
    if baseline.returncode != 0:
        return [(m, "the unchanged sources fail the check:\n" + baseline.stdout, "") for m in mistakes]
    outcomes = []
    for mistake in mistakes:
        target = source / mistake.path
        pristine = target.read_text()
        assert pristine.count(mistake.before) == 1, f"{mistake.what}: text not found once"
        changed = pristine.replace(mistake.before, mistake.after)
        shown_path, needle = mistake.shows_at or (mistake.path, mistake.after.split("\n")[0])
        shown_text = changed if shown_path == mistake.path else (source / shown_path).read_text()
        expected = f"{source / shown_path}:{line_of(shown_text, needle)}:"
        target.write_text(changed)
        try:
            result = run_check(source, build)
        finally:
            target.write_text(pristine)
        if result.returncode == 0:
            outcomes.append((mistake, "the check passed", ""))
        elif expected not in result.stdout:
            outcomes.append((mistake, f"no message names {expected}\n{result.stdout}", ""))
        else:
            message = next(l for l in result.stdout.splitlines() if expected in l)
            outcomes.append((mistake, None, message.replace(str(source) + "/", "")))
    return outcomes


def main() -> int:
    root = Path(sys.argv[1]).resolve()
    # Two copies side by side, each checked by its own compiler run, halve the wait.
    halves = [MISTAKES[0::2], MISTAKES[1::2]]
    with tempfile.TemporaryDirectory(prefix="vtl-mistakes-") as tmp:
        dirs = [Path(tmp) / "a", Path(tmp) / "b"]
        with ThreadPoolExecutor(max_workers=2) as pool:
            results = list(pool.map(lambda args: check_mistakes(root, *args), zip(halves, dirs)))
    failures = 0
    for mistake, problem, message in (o for half in results for o in half):
        if problem:
            failures += 1
            print(f"FAILED: {mistake.what}: {problem}")
        else:
            print(f"caught: {mistake.what}\n    {message}")
    print(f"{len(MISTAKES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
