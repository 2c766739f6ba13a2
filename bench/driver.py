#!/usr/bin/python3
"""Runs every benchmark with its reference in alternation (A, B, A, B, ... after a warm-up) and
prints one table: figure, ours, the reference's, ratio, spread, target. Writes it as Markdown and
draws each headline figure against its goal as a PNG chart (gnuplot) under OUT.

Usage: driver.py BUILD OUT [ROUNDS] [--soak-calls N] [--only FIGURES] [--against OTHER_BUILD]
[--today CONSOLE]. Runs inside a private display and keyring session (bench/run). FIGURES: a
comma-separated choice of startup, probe, channel, wakeup, hidden, soak, keyring, drawing (all by
default). --against: the page-call figures of another benchmark build (an earlier commit's) run in
alternation with this one's, process by process, and reported side by side; that build's certs/ get
this build's. --today CONSOLE: another build's console, built to load this run's live page,
alternated with ours in the drawing figures.
"""
import argparse
import json
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

FIGURES = ("startup", "probe", "channel", "wakeup", "hidden", "soak", "keyring", "drawing")
arguments = argparse.ArgumentParser()
arguments.add_argument("build")
arguments.add_argument("out")
arguments.add_argument("rounds", nargs="?", type=int, default=5)
arguments.add_argument("--soak-calls", type=int, default=20000,
                       help="vtlTouchState() calls of the soak (and a tenth as many of each other kind)")
arguments.add_argument("--only", default=",".join(FIGURES))
arguments.add_argument("--against", help="another benchmark build, for the page-call figures")
arguments.add_argument("--today", help="another build's console for the drawing figures")
ARGS = arguments.parse_args()
BUILD, OUT, ROUNDS = ARGS.build, ARGS.out, ARGS.rounds
ONLY = set(ARGS.only.split(","))
if not ONLY <= set(FIGURES):
    sys.exit("unknown figures: %s" % ", ".join(sorted(ONLY - set(FIGURES))))
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "tests", "fixtures")
CERTS = os.path.join(BUILD, "certs")
sys.path.insert(0, FIXTURES)
from fixture_server import FixtureServer  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def cached(name):
    """A setting of the benchmark build, from its CMake cache."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.split("=", 1)[1].strip()
    raise KeyError(name)


CONSOLE_PORT, TICKER_PORT, SLOW_PORT = (int(cached(name)) for name in
                                        ("VTL_BENCH_PORT", "VTL_BENCH_TICKER_PORT", "VTL_BENCH_SLOW_PORT"))
LIVE_PORT = int(cached("VTL_BENCH_LIVE_PORT"))
SLOW_PROBE_MS = 300  # the slow server's /health delay (tests/fixtures/https_fixture.py)
WAIT = 30  # seconds: a bound on every wait
rows = []


def median(values):
    return statistics.median(values)


def p99(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def spread(values):
    """Interquartile range relative to the median, in percent."""
    if len(values) < 4:
        return 0.0
    q = statistics.quantiles(values, n=4)
    return 100.0 * (q[2] - q[0]) / median(values) if median(values) else 0.0


def row(figure, ours, reference, unit, target, ours_samples=(), reference_samples=(), goal=None,
        higher_is_better=False):
    """One line of the table. A headline row names its goal, in ours's unit, for the chart; scale and
    growth rows name none and stay in the table alone."""
    ratio = ours / reference if reference else float("nan")
    spreads = [spread(ours_samples), spread(reference_samples)]
    score = None  # ours against the goal: 1 = exactly the goal, below 1 = met
    if goal is not None and goal > 0 and ours > 0:
        score = goal / ours if higher_is_better else ours / goal
    rows.append(dict(figure=figure, ours=ours, reference=reference, unit=unit, ratio=ratio,
                     spread="±%.0f%% / ±%.0f%%" % tuple(spreads), target=target, score=score))
    print("%-48s %10.3f %10.3f %-6s %6.2f×  %s" % (figure, ours, reference, unit, ratio, target), flush=True)


def descendants(pid):
    """A process and all its descendants, by parent links in /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    ppid = int(stat.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def proc_field_kib(pid, filename, field):
    """One 'Name: N kB' line of /proc/PID/FILENAME, in KiB; 0 once the process is gone."""
    try:
        with open("/proc/%d/%s" % (pid, filename)) as lines:
            for line in lines:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def memory_mib(pid):
    """The UI process's RSS, PSS and RssAnon, and its process tree's RSS and PSS, in MiB. PSS shares
    each page among the processes mapping it, so libraries that several programs map count once."""
    tree = descendants(pid)
    return dict(ui_rss=proc_field_kib(pid, "status", "VmRSS") / 1024,
                ui_pss=proc_field_kib(pid, "smaps_rollup", "Pss") / 1024,
                ui_anon=proc_field_kib(pid, "status", "RssAnon") / 1024,
                tree_rss=sum(proc_field_kib(p, "status", "VmRSS") for p in tree) / 1024,
                tree_pss=sum(proc_field_kib(p, "smaps_rollup", "Pss") for p in tree) / 1024)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    # MiniBrowser's and our web processes end with their UI process; give them a moment.
    time.sleep(0.3)


def launch(command, server):
    """Starts a program and waits for the page to report its load: (process, seconds)."""
    mark = server.mark()
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = start + WAIT
    while time.monotonic() < deadline:
        if "/page-loaded" in server.requests(mark):
            return process, time.monotonic() - start
        time.sleep(0.002)
    stop(process)
    raise RuntimeError("no page load from %s" % command[0])


def console_command(name):
    return [os.path.join(BUILD, "bench", name)]


def minibrowser_command(port):
    # The test CA is a system CA in this run (bench/run): no TLS exception for either program.
    return [MINIBROWSER, "https://localhost:%d/console?app=1&t=1" % port]


def bare_loader_command(port, *options):
    # Same page, same trust as MiniBrowser; it stays after the load so that its memory can be read.
    return [os.path.join(BUILD, "bench", "bare_loader"), "https://localhost:%d/console?app=1&t=1" % port,
            "--stay"] + list(options)


def bare_like_console():
    """The bare loader's options that make it confined and drawn as the console is here."""
    return ["--sandbox"] + (["--never"] if console_drawing().startswith("never") else [])


def startup(server, label="", slow_server=None):
    """exec → console page loaded, and memory a second later, for ours, the bare loader (the
    engine's floor) and MiniBrowser in alternation; with a slow server, ours against it too."""
    programs = {"ours": (console_command("vantrel-console-bench"), server),
                "bare": (bare_loader_command(CONSOLE_PORT, *bare_like_console()), server),
                "mini": (minibrowser_command(CONSOLE_PORT), server)}
    if not label:
        programs["bare-unconfined"] = (bare_loader_command(CONSOLE_PORT, *bare_like_console()[1:]), server)
    if slow_server:
        programs["slow"] = (console_command("vantrel-console-slowprobe"), slow_server)
    times = {name: [] for name in programs}
    memory = {name: [] for name in programs}
    for round_ in range(ROUNDS + 1):
        for name, (command, at) in programs.items():
            process, seconds = launch(command, at)
            time.sleep(1.0)
            if round_ > 0:  # the first round warms the caches
                times[name].append(seconds * 1000)
                memory[name].append(memory_mib(process.pid))
            stop(process)
    ours, bare, mini = times["ours"], times["bare"], times["mini"]
    row("exec → console page loaded%s, vs bare loader (%s)" % (label, " ".join(bare_like_console())),
        median(ours), median(bare), "ms", "≤ 1.05× bare loader, same sandbox", ours, bare,
        goal=1.05 * median(bare))
    row("exec → console page loaded%s, vs MiniBrowser" % label, median(ours), median(mini), "ms",
        "≤ 0.8× MiniBrowser", ours, mini, goal=None if label else 0.8 * median(mini))
    if not label:
        row("exec → page loaded: bare loader vs MiniBrowser", median(bare), median(mini), "ms",
            "(reported: the engine's floor)", bare, mini)
        sandbox_cost(times)

        def mib(name, key):
            return [sample[key] for sample in memory[name]]

        for key, what, target, goal_against in (
                ("ui_rss", "UI-process RSS", "≤ 1.0× MiniBrowser", "mini"),
                ("ui_pss", "UI-process PSS", "(reported)", None),
                ("ui_anon", "UI-process RssAnon", "(reported)", None),
                ("tree_rss", "process-tree RSS", "(reported)", None),
                ("tree_pss", "process-tree PSS", "≤ 1.0× MiniBrowser", "mini")):
            for reference, name in (("bare", "bare loader"), ("mini", "MiniBrowser")):
                goal = median(mib(reference, key)) if reference == goal_against else None
                row("%s after load, vs %s" % (what, name), median(mib("ours", key)),
                    median(mib(reference, key)), "MiB", target if goal else "(reported)",
                    mib("ours", key), mib(reference, key), goal=goal)
    if slow_server:
        slow = times["slow"]
        row("exec → loaded, /health after %d ms (vs instant)" % SLOW_PROBE_MS, median(slow), median(ours),
            "ms", "≤ instant + 50 ms (%+.0f ms)" % (median(slow) - median(ours)), slow, ours,
            goal=median(ours) + 50)

    return median(ours)


def sandbox_cost(times):
    """The web-process sandbox's own cost at start-up: the bare loader with it and without it."""
    row("exec → page loaded: bare loader, sandbox vs none (its own cost)", median(times["bare"]),
        median(times["bare-unconfined"]), "ms", "(reported)", times["bare"], times["bare-unconfined"])


def probe(server):
    base = "https://localhost:%d" % CONSOLE_PORT
    for path, label in (("/ok", "quick server"), ("/endless", "header, then endless body")):
        ours, ref = [], []
        for round_ in range(ROUNDS + 1):
            out = subprocess.run([os.path.join(BUILD, "bench", "probe_bench"), base + path,
                                  os.path.join(CERTS, "ca.pem"), "5"],
                                 capture_output=True, text=True, timeout=WAIT).stdout.split("\n")
            samples = [float(line.split()[0]) for line in out if line.strip()]
            curl = []
            for _ in range(5):
                result = subprocess.run(["curl", "-s", "-o", "/dev/null", "--max-time", "1",
                                         "--cacert", os.path.join(CERTS, "ca.pem"),
                                         "-w", "%{time_starttransfer}", base + path + "/health"],
                                        capture_output=True, text=True, timeout=WAIT)
                curl.append(float(result.stdout) * 1000)
            if round_ > 0:
                ours += samples
                ref += curl
        row("probe, %s" % label, median(ours), median(ref), "ms", "≤ 1.1× curl TTFB", ours, ref,
            goal=1.1 * median(ref))


def channel_run(build, rounds):
    result = subprocess.run([os.path.join(build, "bench", "channel_bench"), str(CONSOLE_PORT), str(rounds)],
                            capture_output=True, text=True, timeout=600)
    lines = [line for line in result.stdout.split("\n") if line.startswith("{")]
    if not lines:
        raise RuntimeError("channel_bench of %s gave no figures: %s" % (build, result.stderr[-2000:]))
    return json.loads(lines[-1])


def channel_runs(build, other, runs, rounds):
    """The page-call figures of two builds, one process after the other in alternation, samples
    pooled per build."""
    # The other build's harness trusts the CA in its own certs/: this run's server certificate is
    # this build's.
    shutil.copytree(CERTS, os.path.join(other, "certs"), dirs_exist_ok=True)
    pooled = {build: {}, other: {}}
    for _ in range(runs):
        for which in (build, other):
            for key, values in channel_run(which, rounds).items():
                if isinstance(values, list):
                    pooled[which].setdefault(key, []).extend(values)
                else:
                    pooled[which].setdefault(key, values)
    return pooled[build], pooled[other]


def state_floor(data):
    """The floor of vtlTouchState(): the bare channel, then the reader's question and, once it has
    answered, one bare Secret Service lookup, sample by sample from the same batches."""
    return [b + s for b, s in zip(data["bare"], data["sequence"])]


def parts_floor(data):
    """The same parts each timed alone, added: below what any sequence of them takes here, as
    going from one daemon to the other costs more than each alone in a loop of its own."""
    return [b + q + l for b, q, l in zip(data["bare"], data["question"], data["lookup"])]


def channel(label=""):
    if label:
        data = channel_run(BUILD, 10)
        row("vtlTouchState() median%s" % label, median(data["state"]), median(data["bare"]), "ms",
            "(growth: reported)", data["state"], data["bare"])
        return data
    before = None
    if ARGS.against:
        data, before = channel_runs(BUILD, ARGS.against, ROUNDS, 2)
    else:
        data = channel_run(BUILD, 10)
    floor = state_floor(data)
    row("bare Secret Service lookup (libsecret, async)", median(data["lookup"]), median(data["bare"]),
        "ms", "(reported, vs bare channel)", data["lookup"], data["bare"])
    row("bare reader question (fprintd, 2 calls)", median(data["question"]), median(data["bare"]),
        "ms", "(reported, vs bare channel)", data["question"], data["bare"])
    row("bare reader question, then lookup (in sequence)", median(data["sequence"]),
        median(data["question"]) + median(data["lookup"]), "ms", "(reported, vs the two alone, added)",
        data["sequence"])
    row("vtlTouchState() round trip, median", median(data["state"]), median(floor), "ms",
        "≤ 1.2× bare channel + question, then lookup", data["state"], floor, goal=1.2 * median(floor))
    row("vtlTouchState() round trip, 99th percentile", p99(data["state"]), p99(floor), "ms",
        "≤ 2× bare channel + question, then lookup", goal=2 * p99(floor))
    parts = parts_floor(data)
    row("vtlTouchState() median vs bare channel + question + lookup, each alone", median(data["state"]),
        median(parts), "ms", "(reported)", data["state"], parts)
    if before:
        before_floor = state_floor(before)
        row("vtlTouchState() round trip, median, build against", median(before["state"]),
            median(before_floor), "ms", "(reported: %s)" % ARGS.against, before["state"], before_floor)
        row("vtlTouchState() round trip, 99th percentile, build against", p99(before["state"]),
            p99(before_floor), "ms", "(reported)")
        before_parts = parts_floor(before)
        row("vtlTouchState() median vs parts each alone, build against", median(before["state"]),
            median(before_parts), "ms", "(reported)", before["state"], before_parts)
        row("vtlTouchState() median, this build vs build against", median(data["state"]),
            median(before["state"]), "ms", "(reported, alternated)", data["state"], before["state"])
    row("vtlTouchState() vs a bound function making the bare lookup", median(data["state"]),
        median(data["boundLookup"]), "ms", "(reported: what any bound lookup costs)", data["state"],
        data["boundLookup"])
    messages = data["messages"]
    row("session-bus calls per vtlTouchState() vs per bare lookup", messages["state"], messages["lookup"],
        "calls", "≤ 1.0× bare lookup", goal=messages["lookup"])
    row("bound no-op round trip, median (channel alone)", median(data["noop"]), median(data["bare"]),
        "ms", "≤ 1.2× bare channel", data["noop"], data["bare"], goal=1.2 * median(data["bare"]))
    one = median(data["inflight"]["1"])
    for n in ("10", "100"):
        row("%s calls in flight vs 1 (time to settle all)" % n, median(data["inflight"][n]), one, "ms",
            "≤ %s× (linear)" % n, data["inflight"][n], data["inflight"]["1"])
    return data


def wakeup():
    out = subprocess.run([os.path.join(BUILD, "bench", "touch_wakeup_bench"), "200"],
                         capture_output=True, text=True, timeout=WAIT).stdout
    fields = dict(zip(out.split()[::2], out.split()[1::2]))
    row("fingerprint reply → la_auth returns, p99", float(fields["p99_ms"]), 50.0, "ms",
        "p99 ≤ 2 ms (vs the 50 ms turn)", goal=2.0)


def soak():
    """Growth of the UI process over a long run of page calls, against as many bare round trips."""
    result = subprocess.run([os.path.join(BUILD, "bench", "soak_bench"), str(CONSOLE_PORT),
                             str(ARGS.soak_calls)], capture_output=True, text=True, timeout=3 * 3600)
    lines = [line for line in result.stdout.split("\n") if line.startswith("{")]
    if not lines:
        raise RuntimeError("soak_bench gave no figures: %s" % result.stderr[-2000:])
    data = json.loads(lines[-1])
    per = 10000.0 / data["calls"]
    ours, bare = data["ours"], data["bare"]
    label = "per 10,000 calls (soak of %d)" % data["calls"]
    row("UI-process RssAnon growth %s" % label, ours["rss_anon_kib"] * per / 1024,
        bare["rss_anon_kib"] * per / 1024, "MiB", "≤ bare channel + 1 MiB")
    row("UI-process descriptors growth %s" % label, ours["fds"] * per, bare["fds"] * per, "fds",
        "≤ bare channel")
    row("UI-process threads growth %s" % label, ours["threads"] * per, bare["threads"] * per,
        "threads", "≤ bare channel")
    row("soak: reader claims vs releases (wrong answers: %d)" % data["wrong"], data["claims"],
        data["releases"], "calls", "equal, no wrong answer")
    return data


def window_of(pid):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             capture_output=True, text=True).stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.05)
    raise RuntimeError("no window for %d" % pid)


def tick_rate(server, mark_after, seconds):
    """Ticks per second from the page's own reports within the next `seconds`."""
    time.sleep(seconds)
    reports = [line.split("/")[2:4] for line in server.requests(mark_after) if line.startswith("/rate/")]
    if len(reports) < 2:
        return 0.0
    (t0, d0), (t1, d1) = [(int(a), int(b)) for a, b in (reports[0], reports[-1])]
    return (t1 - t0) * 1000.0 / (d1 - d0) if d1 > d0 else 0.0


def hidden(server):
    results = {"ours": ([], []), "ref": ([], [])}
    for round_ in range(2):
        for key, command in (("ours", console_command("vantrel-console-ticker")),
                             ("ref", minibrowser_command(TICKER_PORT))):
            process, _ = launch(command, server)
            window = window_of(process.pid)
            time.sleep(1.0)
            visible = tick_rate(server, server.mark(), 3.2)
            subprocess.run(["xdotool", "windowminimize", window], timeout=WAIT)
            time.sleep(1.5)
            minimised = tick_rate(server, server.mark(), 3.2)
            results[key][0].append(visible)
            results[key][1].append(minimised)
            stop(process)
    (ours_visible, ours_min), (ref_visible, ref_min) = results["ours"], results["ref"]
    row("timer ticks/s, visible", median(ours_visible), median(ref_visible), "1/s", "(reported)")
    row("timer ticks/s, minimised", median(ours_min), median(ref_min), "1/s",
        "ours ≥ 95%% of our visible rate (%.0f%%)" % (100 * median(ours_min) / median(ours_visible)),
        goal=0.95 * median(ours_visible), higher_is_better=True)


def tree_cpu_seconds(pid):
    """User and system CPU time of a process and its descendants (web, network, bus proxy)."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for p in descendants(pid):
        try:
            with open("/proc/%d/stat" % p) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, ValueError, IndexError):
            pass
    return total / ticks


def tree_private_mib(pid):
    """The process tree's private memory (USS): unlike PSS, it does not move with what other
    programs on the machine happen to share with it."""
    return sum(proc_field_kib(p, "smaps_rollup", "Private_Clean") +
               proc_field_kib(p, "smaps_rollup", "Private_Dirty") for p in descendants(pid)) / 1024


def console_drawing():
    """How the console's own rule draws on this machine: the same inputs, read from outside."""
    software = os.environ.get("LIBGL_ALWAYS_SOFTWARE", "").lower() not in ("", "0", "false", "no", "n")
    nodes = [name for name in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else [])
             if name.startswith("renderD") and os.access(os.path.join("/dev/dri", name), os.R_OK | os.W_OK)]
    if os.environ.get("WEBKIT_DISABLE_COMPOSITING_MODE") is not None or \
            os.environ.get("WEBKIT_DISABLE_DMABUF_RENDERER") is not None:
        return "WebKit's variables"
    if software or not nodes:
        return "never: %s" % ("Mesa in software" if software else "no render node")
    return "GPU path: %s" % ", ".join(nodes)


def drawing(server):
    """The live page: start-up, then CPU seconds per second of the whole tree over the 10 s after
    the load, then the tree's PSS, for every program in alternation. Each label says how each
    program drew: the policy it set, or the engine's default (always, on Mesa's llvmpipe here)."""
    page = "https://localhost:%d/console?app=1&t=1" % LIVE_PORT
    bare = os.path.join(BUILD, "bench", "bare_loader")
    ours_way = console_drawing()
    programs = {"ours": ([os.path.join(BUILD, "bench", "vantrel-console-live")], "console, " + ours_way),
                "bare-never-sandbox": ([bare, page, "--stay", "--never", "--sandbox"],
                                       "bare loader, never, sandbox"),
                "bare-never": ([bare, page, "--stay", "--never"], "bare loader, never, no sandbox"),
                "bare-default-sandbox": ([bare, page, "--stay", "--sandbox"],
                                         "bare loader, engine default, sandbox"),
                "mini": ([MINIBROWSER, page], "MiniBrowser, engine default")}
    if ARGS.today:
        programs["today"] = ([ARGS.today], "today's console, engine default")
    samples = {name: dict(start=[], cpu=[], pss=[], uss=[]) for name in programs}
    for round_ in range(ROUNDS + 1):
        for name, (command, _) in programs.items():
            process, seconds = launch(command, server)
            before, at = tree_cpu_seconds(process.pid), time.monotonic()
            time.sleep(10.0)
            cpu = (tree_cpu_seconds(process.pid) - before) / (time.monotonic() - at)
            pss, uss = memory_mib(process.pid)["tree_pss"], tree_private_mib(process.pid)
            if round_ > 0:  # the first round warms the caches
                samples[name]["start"].append(seconds * 1000)
                samples[name]["cpu"].append(cpu)
                samples[name]["pss"].append(pss)
                samples[name]["uss"].append(uss)
            stop(process)

    def m(name, key):
        return median(samples[name][key])

    def compare(figure, key, unit, a, b, target, goal_ratio=None):
        label = "%s: %s vs %s" % (figure, programs[a][1], programs[b][1])
        row(label, m(a, key), m(b, key), unit, target, samples[a][key], samples[b][key],
            goal=goal_ratio * m(b, key) if goal_ratio else None)

    consoles = ["ours"] + (["today"] if ARGS.today else [])
    for who in consoles:
        goal = who == "ours"
        compare("live page, tree CPU s/s over 10 s after load", "cpu", "s/s", who, "bare-never-sandbox",
                "≤ 1.2× bare loader, never" if goal else "(reported)", 1.2 if goal else None)
        compare("live page, tree CPU s/s over 10 s after load", "cpu", "s/s", who, "mini", "(reported)")
        compare("live page, tree PSS after load", "pss", "MiB", who, "mini",
                "≤ 0.75× MiniBrowser" if goal else "(reported)", 0.75 if goal else None)
        compare("live page, tree PSS after load", "pss", "MiB", who, "bare-never-sandbox",
                "≤ 1.05× bare loader, never" if goal else "(reported)", 1.05 if goal else None)
        compare("live page, tree private memory (USS) after load", "uss", "MiB", who, "mini", "(reported)")
        compare("live page, tree private memory (USS) after load", "uss", "MiB", who, "bare-never-sandbox",
                "(reported)")
        compare("live page, exec → loaded", "start", "ms", who, "bare-never-sandbox",
                "≤ 1.05× bare loader, same sandbox" if goal else "(reported)", 1.05 if goal else None)
    if ARGS.today:
        compare("live page, tree CPU s/s over 10 s after load", "cpu", "s/s", "ours", "today", "(reported)")
        compare("live page, tree PSS after load", "pss", "MiB", "ours", "today", "(reported)")
        compare("live page, exec → loaded", "start", "ms", "ours", "today", "(reported)")
    compare("live page, exec → loaded (the sandbox's own cost)", "start", "ms", "bare-never-sandbox",
            "bare-never", "(reported)")
    compare("live page, tree PSS after load (the sandbox's own cost)", "pss", "MiB", "bare-never-sandbox",
            "bare-never", "(reported)")
    compare("live page, tree CPU s/s (the engine's default against never)", "cpu", "s/s",
            "bare-default-sandbox", "bare-never-sandbox", "(reported)")


def populate_keyring(count):
    """Unrelated Secret Service items, filed under another schema's attributes."""
    for i in range(count):
        subprocess.run(["secret-tool", "store", "--label=bench filler %d" % i, "bench", "filler",
                        "n", str(i)], input="not a key %d" % i, text=True, check=True, timeout=WAIT)


def markdown_and_chart():
    os.makedirs(OUT, exist_ok=True)
    stamp = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    machine = "%s, %d cores" % (os.uname().machine, os.cpu_count())
    lines = ["Benchmarks of %s on %s (medians; spread = interquartile range / median, ours / reference)." % (stamp, machine),
             "", "| figure | ours | reference | unit | ratio | spread | target | vs goal |",
             "|---|---|---|---|---|---|---|---|"]
    for r in rows:
        verdict = "" if r["score"] is None else "%.2f %s" % (r["score"], "met" if r["score"] <= 1 else "missed")
        lines.append("| %s | %.3f | %.3f | %s | %.2f× | %s | %s | %s |" % (
            r["figure"], r["ours"], r["reference"], r["unit"], r["ratio"], r["spread"], r["target"], verdict))
    with open(os.path.join(OUT, "results.md"), "w") as md:
        md.write("\n".join(lines) + "\n")
    # The chart: each headline figure against its own goal, so that every bar reads the same way.
    data = os.path.join(OUT, "goals.dat")
    met, missed = 0x2E7D32, 0xC62828
    scores = [r["score"] for r in rows if r["score"] is not None]
    if not scores:
        return print("\n" + "\n".join(lines))
    with open(data, "w") as dat:
        for i, r in enumerate(r for r in rows if r["score"] is not None):
            dat.write('%d "%s" %.4f %d "%.2f"\n' % (i, r["figure"].replace('"', "'"), r["score"],
                                                    met if r["score"] <= 1 else missed, r["score"]))
    script = """set terminal pngcairo size 1500,1000 font ",10" noenhanced
set output "%s"
set title "Vantrel console: each figure against its goal (1 = exactly the goal; below 1, green = met; above, red = missed)"
set style fill solid 0.7
set boxwidth 0.6
set xtics rotate by 35 right
set logscale y
set yrange [%g:%g]
set xrange [-0.6:%g]
set lmargin 34
set ylabel "figure / goal (for a rate that must stay high: goal / figure), log scale"
set bmargin 24
set grid ytics
plot "%s" using 1:3:4:xtic(2) with boxes lc rgb variable notitle, \\
     "%s" using 1:3:5 with labels offset 0,0.8 notitle, \\
     1 with lines lw 2 lc rgb "black" notitle
""" % (os.path.join(OUT, "goals.png"), min(min(scores), 1) / 2, max(max(scores), 1) * 2, len(scores) - 0.4,
       data, data)
    subprocess.run(["gnuplot"], input=script, text=True, check=True, timeout=WAIT)
    print("\n" + "\n".join(lines))
    print("\nwritten: %s, %s" % (os.path.join(OUT, "results.md"), os.path.join(OUT, "goals.png")))


def main():
    folder = tempfile.mkdtemp(prefix="vtl-bench-")
    console = FixtureServer(CONSOLE_PORT, "ok", folder, CERTS)
    ticker = FixtureServer(TICKER_PORT, "ticker", folder, CERTS)
    slow = FixtureServer(SLOW_PORT, "slowhealth", folder, CERTS)
    live = FixtureServer(LIVE_PORT, "live", folder, CERTS)
    try:
        print("%-48s %10s %10s %-6s %7s  %s" % ("figure", "ours", "reference", "unit", "ratio", "target"))
        if "startup" in ONLY:
            startup(console, slow_server=slow)
        if "probe" in ONLY:
            probe(console)
        if "channel" in ONLY:
            channel()
        if "wakeup" in ONLY:
            wakeup()
        if "hidden" in ONLY:
            hidden(ticker)
        if "soak" in ONLY:
            soak()
        if "drawing" in ONLY:
            drawing(live)
        if "keyring" not in ONLY:
            return markdown_and_chart()
        populate_keyring(1)
        small_state = channel(label=" (keyring: 1 unrelated item)")
        small_start = startup(console, " (keyring: 1 unrelated item)")
        populate_keyring(999)
        large_state = channel(label=" (keyring: 1000 unrelated items)")
        large_start = startup(console, " (keyring: 1000 unrelated items)")
        row("growth 1 → 1000 keyring items: vtlTouchState()", median(large_state["state"]),
            median(small_state["state"]), "ms", "≤ 1000× (linear)")
        row("growth 1 → 1000 keyring items: start-up", large_start, small_start, "ms", "≤ 1000× (linear)")
        markdown_and_chart()
    finally:
        console.stop()
        ticker.stop()
        slow.stop()
        live.stop()


if __name__ == "__main__":
    main()
