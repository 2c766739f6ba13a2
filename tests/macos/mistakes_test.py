#!/usr/bin/env python3
"""The macOS build can fail: each deliberate mistake of the table, applied to a copy of the
sources, must make scripts/check-macos fail, for each Mac architecture, with a message naming the
file and line that shows the mistake, or the undefined symbol, or the Info.plist key.
Each architecture has its own copy and build tree, configured and built once; a mistake then
recompiles only what it touches. Usage: mistakes_test.py SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

NATIVE = "cmd/console/native_cocoa.mm"
MENU_BAR = "platform/window/menu_bar_cocoa.mm"
WEB_VIEW = "platform/window/web_view_cocoa.mm"
STORE = "platform/keys/credstore_keychain.cpp"
SECRET = "platform/base/secret_text.cpp"
GUARD = "cmd/console/secrets_guard.cpp"
PLIST = "cmd/console/Info.plist.in"
PROGRAM_LISTS = "cmd/console/CMakeLists.txt"
CALLS_LISTS = "platform/calls/CMakeLists.txt"
SERVER = "cmd/console/server.cpp"
LIBSYSTEM = "tests/macos/decls/stubs/sdk/usr/lib/libSystem.tbd"
FOUNDATION_STUB = ("tests/macos/decls/stubs/sdk/System/Library/Frameworks/Foundation.framework/"
                   "Foundation.tbd")
ARCHS = ["arm64", "x86_64"]
APPKIT = "tests/macos/decls/Frameworks/AppKit.framework/Headers/AppKit.h"
LOCALAUTH = ("tests/macos/decls/Frameworks/LocalAuthentication.framework/Headers/"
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
    # Or, for a mistake that no line shows, the text the message must hold: a symbol, a key.
    names: str = None
    # The mistaken file is an input of the build system, or it compiles: once mended, it must look
    # newer than what was built from it. Otherwise it gets its old time back, and what the
    # compiler refused to build is not rebuilt.
    rebuilds: bool = False


MISTAKES = [
    Mistake("a misspelt selector", NATIVE,
            "[panel setPrompt:dialogText(vtl::dialogs::sendButton)];",
            "[panel setPromt:dialogText(vtl::dialogs::sendButton)];"),
    Mistake("the scheduling policy without @available", NATIVE,
            "if (@available(macOS 14.0, *)) {", "{",
            shows_at=(NATIVE, "setInactiveSchedulingPolicy:inactiveSchedulingNone]")),
    Mistake("a macOS 14 API without its SDK guard (the check builds with the 12.3 SDK)", NATIVE,
            "#if __MAC_OS_X_VERSION_MAX_ALLOWED >= 140000\n"
            "      static_assert(WKInactiveSchedulingPolicyNone == inactiveSchedulingNone, \"the same policy\");\n"
            "      preferences.inactiveSchedulingPolicy = WKInactiveSchedulingPolicyNone;\n"
            "#else\n"
            "      if ([preferences respondsToSelector:@selector(setInactiveSchedulingPolicy:)])\n"
            "        [(id<VTLInactiveScheduling>)preferences setInactiveSchedulingPolicy:inactiveSchedulingNone];\n"
            "#endif\n",
            "      static_assert(WKInactiveSchedulingPolicyNone == inactiveSchedulingNone, \"the same policy\");\n"
            "      preferences.inactiveSchedulingPolicy = WKInactiveSchedulingPolicyNone;\n"),
    Mistake("a libcurl 7.87 option without its version guard (macOS 12.3's libcurl is 7.79.1)", SERVER,
            "#if LIBCURL_VERSION_NUM >= 0x075700\n"
            "  if (ok) setOption(h, CURLOPT_QUICK_EXIT, 1L);\n"
            "#endif\n",
            "  if (ok) setOption(h, CURLOPT_QUICK_EXIT, 1L);\n"),
    Mistake("undo: left to AppKit's headers, which do not declare it", MENU_BAR,
            "@protocol VTLUndoActions\n"
            "- (void)undo:(nullable id)sender;\n"
            "- (void)redo:(nullable id)sender;\n"
            "@end\n", "",
            shows_at=(MENU_BAR, "@selector(undo:)")),
    Mistake("an API of macOS 13.3 without @available", WEB_VIEW,
            "if (@available(macOS 13.3, *)) {", "{",
            shows_at=(WEB_VIEW, "[(id<VTLInspectable>)view setInspectable:YES]")),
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
            shows_at=(NATIVE, "static_assert(biometricPolicy == 1")),
    Mistake("a glibc-only call in the core (explicit_bzero)", SECRET,
            "  memset_s(data, size, 0, size);", "  explicit_bzero(data, /* on a Mac */ size);"),
    Mistake("a glibc-only call in the core (prctl)", GUARD,
            "  return noCore;\n",
            "  return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && /* on a Mac */ noCore;\n"),
    Mistake("a libc++ function that macOS 12.3's libc++ lacks (its verbose abort, from libc++ 15)",
            SECRET, "  if (data == nullptr || size == 0) return;\n",
            "  [[noreturn]] void libcxxVerboseAbort(const char*, ...)"
            " __asm__(\"__ZNSt3__122__libcpp_verbose_abortEPKcz\");\n"
            "  if (data == nullptr) libcxxVerboseAbort(\"no buffer\");\n"
            "  if (size == 0) return;\n",
            names="std::__1::__libcpp_verbose_abort", rebuilds=True),
    Mistake("a libc++ function of Debian's libc++ 14 that macOS 12's lacks (the debug mode's)",
            GUARD, "bool keepSecretsOutOfDumps() {\n",
            "void* libcxxDebugDatabase() __asm__(\"__ZNSt3__18__get_dbEv\");\n\n"
            "bool keepSecretsOutOfDumps() {\n"
            "  if (libcxxDebugDatabase() == nullptr) return false;\n",
            names="std::__1::__get_db()", rebuilds=True),
    Mistake("a source left out of its library's list", CALLS_LISTS,
            "  origin.cpp\n", "", names="vtl::originOf(", rebuilds=True),
    Mistake("the compiler's runtime function in libSystem's stub", LIBSYSTEM,
            "               ___error,\n", "               ___error,\n               ___isPlatformVersionAtLeast,\n",
            names="___isPlatformVersionAtLeast imported from libSystem", rebuilds=True),
    Mistake("NSArray put back into Foundation's stub (CoreFoundation's, re-exported by Foundation)",
            FOUNDATION_STUB, "objc-classes: [ NSBundle,", "objc-classes: [ NSArray, NSBundle,",
            names="_OBJC_CLASS_$_NSArray exported by the stubs of Foundation and of CoreFoundation",
            rebuilds=True),
    Mistake("a framework left out of the link", PROGRAM_LISTS,
            "vtl_cocoa_settings(vtl_native AppKit WebKit Foundation LocalAuthentication)",
            "vtl_cocoa_settings(vtl_native AppKit WebKit Foundation)",
            names="OBJC_CLASS_$_LAContext", rebuilds=True),  # lld 19 names it without the leading _
    Mistake("a wrong LSMinimumSystemVersion", PLIST,
            "<key>LSMinimumSystemVersion</key>\n  <string>12.3</string>",
            "<key>LSMinimumSystemVersion</key>\n  <string>13.0</string>",
            names="Info.plist key LSMinimumSystemVersion", rebuilds=True),
    Mistake("the biometric policy changed at a call site", NATIVE,
            "[context evaluatePolicy:biometricPolicy",
            "[context evaluatePolicy:LAPolicyDeviceOwnerAuthentication", rebuilds=True),
    Mistake("a nil completion handler for a sheet", NATIVE,
            "  [panel beginSheetModalForWindow:window\n"
            "                completionHandler:^(NSModalResponse response) {\n"
            "                  completionHandler(vtl::dialogs::sendsFiles(response) ? panel.URLs : nil);\n"
            "                }];",
            # One line: clang 14 names the message's first line, clang 19 the argument's.
            "  [panel beginSheetModalForWindow:window completionHandler:nil];"),
]


def line_of(text: str, needle: str) -> int:
    assert text.count(needle) == 1, f"{needle!r} must occur exactly once"
    return text[: text.index(needle)].count("\n") + 1


def run_check(source: Path, build: Path, arch: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        ["bash", str(source / "scripts/check-macos"), "--arch", arch, str(source), str(build)],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=1200)


def check_mistakes(root: Path, arch: str, workdir: Path) -> list:
    """Runs the check for one architecture on one copy of the sources, once unchanged, then once
    per mistake. Gives one (mistake, None or what went wrong, the message that named it) each."""
    mistakes = MISTAKES
    source, build = workdir / "src", workdir / "build"
    shutil.copytree(root, source, symlinks=True, ignore=shutil.ignore_patterns(
        "build*", ".git", "__pycache__", ".cache"))
    baseline = run_check(source, build, arch)
    if baseline.returncode != 0:
        return [(m, "the unchanged sources fail the check:\n" + baseline.stdout, "") for m in mistakes]
    outcomes = []
    for mistake in mistakes:
        target = source / mistake.path
        pristine = target.read_text()
        assert pristine.count(mistake.before) == 1, f"{mistake.what}: text not found once"
        changed = pristine.replace(mistake.before, mistake.after)
        if mistake.names:
            expected = mistake.names
        else:
            shown_path, needle = mistake.shows_at or (mistake.path, mistake.after.split("\n")[0])
            shown_text = changed if shown_path == mistake.path else (source / shown_path).read_text()
            expected = f"{source / shown_path}:{line_of(shown_text, needle)}:"
        times = os.stat(target)
        target.write_text(changed)
        try:
            result = run_check(source, build, arch)
        finally:
            target.write_text(pristine)
            if not mistake.rebuilds:
                os.utime(target, ns=(times.st_atime_ns, times.st_mtime_ns))
        if result.returncode == 0:
            outcomes.append((mistake, "the check passed", ""))
        elif expected not in result.stdout:
            outcomes.append((mistake, f"no message names {expected}\n{result.stdout}", ""))
        else:
            message = next(l for l in result.stdout.splitlines() if expected in l)
            outcomes.append((mistake, None, message.replace(str(source) + "/", "").strip()))
    return outcomes


def main() -> int:
    root = Path(sys.argv[1]).resolve()
    # One copy per architecture side by side, each built by its own compiler runs.
    with tempfile.TemporaryDirectory(prefix="vtl-mistakes-") as tmp:
        with ThreadPoolExecutor(max_workers=len(ARCHS)) as pool:
            results = list(pool.map(lambda arch: check_mistakes(root, arch, Path(tmp) / arch), ARCHS))
    failures = 0
    for arch, outcomes in zip(ARCHS, results):
        for mistake, problem, message in outcomes:
            if problem:
                failures += 1
                print(f"FAILED ({arch}): {mistake.what}: {problem}")
            else:
                print(f"caught ({arch}): {mistake.what}\n    {message}")
    total = len(MISTAKES) * len(ARCHS)
    print(f"{total - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
