#!/usr/bin/env python3
"""Start-up benchmark: orvdesk from process start to the configured window, against a bare
WebKitGTK window (bench/bare_webkit) loading the same page, in alternating rounds on one
private display. Prints figures; never fails on them.

Each start gets a fresh home (HOME and the XDG folders), so nothing carries over from one
start to the next; with --warm every round also starts each program a second time in the
home its first start left behind (caches, cookies, settings in place).

Times run on CLOCK_MONOTONIC from just before the program is started: to bare_webkit's
"loaded <µs>" (WEBKIT_LOAD_FINISHED of the page) and to orvdesk's "configured <µs>", which
it writes to stderr when ORVDESK_TRACE_STARTUP is set (the page's `orv` has been read and
applied, the start panel removed). Memory is the PSS (/proc/<pid>/smaps_rollup) of the UI
process and of every process below it (the web and network processes, and bubblewrap where
the web content is sandboxed), read --settle seconds after the mark. PSS splits shared pages
among every process that maps them, so other WebKit programs running on the machine lower it;
USS (the private pages) and RSS are printed next to it for that reason.
"""

import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(REPO, "tests", "integration"))

from harness import (SERVER, Display, descendants, stop as stop_process,  # noqa: E402
                     wait_for)

DEMO = os.path.join(REPO, "demo")
PAGE = "/apps/desk/index.html"


def now_us():
    return time.monotonic_ns() // 1000


def sandbox_works():
    """Whether bubblewrap can start a sandbox here (orvdesk makes the same check)."""
    if os.environ.get("ORVDESK_NO_SANDBOX") is not None or shutil.which("bwrap") is None:
        return False
    return subprocess.run(["bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--unshare-all",
                           "true"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def memory_kib(pid):
    """PSS, USS (private pages) and RSS of a process, in KiB."""
    v = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    v[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    return {"pss": v.get("Pss", 0), "uss": v.get("Private_Clean", 0) + v.get("Private_Dirty", 0),
            "rss": v.get("Rss", 0)}


def cpu_ms(pid):
    """User and system CPU time the process has used so far, in ms. On a loaded machine this
    moves far less than the wall-clock time."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def read_mark(stream, word, proc, timeout):
    """The µs value of the first line "<word> <µs>" the program writes, and the other lines."""
    deadline = time.monotonic() + timeout
    buf, other = b"", []
    fd = stream.fileno()
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            if proc.poll() is not None:
                break
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        buf += chunk
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            parts = line.decode(errors="replace").split()
            if len(parts) == 2 and parts[0] == word:
                return int(parts[1]), other
            other.append(line.decode(errors="replace"))
    raise RuntimeError("no '%s' line within %ss; output:\n%s" % (word, timeout,
                                                                 "\n".join(other[-20:])))


class Run:
    """One start of a program: time to its mark, then the PSS of it and its children."""

    def __init__(self, argv, env, mark, stream, settle, timeout):
        self.argv, self.env, self.mark, self.stream = argv, env, mark, stream
        self.settle, self.timeout = settle, timeout

    def __call__(self):
        out = subprocess.PIPE if self.stream == "stdout" else subprocess.DEVNULL
        err = subprocess.PIPE if self.stream == "stderr" else subprocess.DEVNULL
        start = now_us()
        proc = subprocess.Popen(self.argv, env=self.env, stdout=out, stderr=err)
        try:
            mark, _ = read_mark(getattr(proc, self.stream), self.mark, proc, self.timeout)
            cpu = cpu_ms(proc.pid)
            time.sleep(self.settle)
            ui = memory_kib(proc.pid)
            below = descendants(proc.pid)
            rest = [memory_kib(p) for p, _ in below]
            web = sum(m["pss"] for m in rest)
            return {"ms": (mark - start) / 1000.0, "cpu": cpu, "ui": ui["pss"] / 1024.0, "web": web / 1024.0,
                    "total": (ui["pss"] + web) / 1024.0,
                    "uss": (ui["uss"] + sum(m["uss"] for m in rest)) / 1024.0,
                    "rss": (ui["rss"] + sum(m["rss"] for m in rest)) / 1024.0,
                    "procs": sorted(c for _, c in below)}
        finally:
            stop(proc)


def stop(proc):
    below = descendants(proc.pid) if proc.poll() is None else []
    stop_process(proc)
    # The web processes end with their UI process; any left over are ended here.
    deadline = time.monotonic() + 5
    for pid, _ in below:
        while os.path.exists("/proc/%d" % pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if os.path.exists("/proc/%d" % pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
    for stream in (proc.stdout, proc.stderr):
        if stream is not None:
            stream.close()


def home_env(display, home):
    env = dict(os.environ)
    for name in ("ORVDESK_CONSOLE", "ORVDESK_TRACE_STARTUP"):
        env.pop(name, None)
    runtime = os.path.join(home, "runtime")
    for d in (home, runtime):
        os.makedirs(d, exist_ok=True)
    os.chmod(runtime, 0o700)
    env.update({
        "DISPLAY": display.name,
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
        "NO_AT_BRIDGE": "1",
        "no_proxy": "127.0.0.1,localhost",
        "NO_PROXY": "127.0.0.1,localhost",
    })
    return env


def summary(label, values, unit, fmt="%.1f"):
    return ("%-34s median " + fmt + "  min " + fmt + "  max " + fmt + "  %s") % (
        label, statistics.median(values), min(values), max(values), unit)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=10)
    ap.add_argument("--orvdesk", default=os.path.join(REPO, "build", "main", "orvdesk"))
    ap.add_argument("--bare", default=os.path.join(REPO, "build", "main", "bench", "bare_webkit"))
    ap.add_argument("--settle", type=float, default=1.0,
                    help="seconds between the mark and reading the memory")
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--warm", action="store_true",
                    help="also start each program again in the home of its first start")
    args = ap.parse_args()
    for path in (args.orvdesk, args.bare):
        if not os.access(path, os.X_OK):
            sys.exit("no program at %s" % path)

    # Run as root, the engine's sandbox may leave an empty /.flatpak-info in the machine's root
    # (docs/bridge.md); one this run made goes at its end, as the tests' harness does.
    root_leftover = "/.flatpak-info"
    root_leftover_before = os.path.lexists(root_leftover)
    work = tempfile.mkdtemp(prefix="orv-startup-bench-")
    display = Display()
    ports_file = os.path.join(work, "ports")
    server = subprocess.Popen(["python3", SERVER, "--root", DEMO, "--ports", "0,0,0",
                               "--ports-file", ports_file], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(ports_file), 10, what="the page server")
        with open(ports_file) as f:
            ports = [int(p) for p in f.read().strip().split(",")]
        servers = ["http://127.0.0.1:%d" % p for p in ports]
        sandbox = sandbox_works()
        bare_argv = [args.bare] + (["--sandbox"] if sandbox else []) + [servers[0] + PAGE]
        orv_argv = [args.orvdesk, "--servers", ",".join(servers)]
        print("display %s, page %s, web content %s, %d rounds, memory read %.1f s after the mark"
              % (display.name, servers[0] + PAGE, "sandboxed" if sandbox else "not sandboxed",
                 args.rounds, args.settle))

        kinds = ["cold"] + (["warm"] if args.warm else [])
        results = {(prog, kind): [] for prog in ("bare", "orvdesk") for kind in kinds}
        procs = {}
        for i in range(args.rounds):
            # Alternate which program goes first, so that drift falls on both alike.
            order = ["bare", "orvdesk"] if i % 2 == 0 else ["orvdesk", "bare"]
            line = []
            for prog in order:
                home = os.path.join(work, "r%d-%s" % (i, prog))
                env = home_env(display, home)
                if prog == "orvdesk":
                    env["ORVDESK_TRACE_STARTUP"] = "1"
                    run = Run(orv_argv, env, "configured", "stderr", args.settle, args.timeout)
                else:
                    run = Run(bare_argv, env, "loaded", "stdout", args.settle, args.timeout)
                for kind in kinds:
                    r = run()
                    results[(prog, kind)].append(r)
                    procs[prog] = r["procs"]
                    line.append("%s %s %.0f ms %.0f MiB" % (prog, kind, r["ms"], r["total"]))
                shutil.rmtree(home, ignore_errors=True)
            print("round %2d: %s" % (i + 1, ", ".join(line)), flush=True)

        print()
        for prog in ("bare", "orvdesk"):
            print("%s: processes below the UI process: %s" % (prog, ", ".join(procs[prog])))
        for kind in kinds:
            bare, orv = results[("bare", kind)], results[("orvdesk", kind)]
            mark = "loaded" if kind == "cold" else "loaded, warm"
            print()
            print(summary("bare_webkit to %s" % mark, [r["ms"] for r in bare], "ms"))
            print(summary("orvdesk to configured" + (", warm" if kind == "warm" else ""),
                          [r["ms"] for r in orv], "ms"))
            ratios = [o["ms"] / b["ms"] for b, o in zip(bare, orv)]
            print(summary("orvdesk / bare, per round", ratios, "", "%.2f"))
            print(summary("bare_webkit UI CPU to the mark", [r["cpu"] for r in bare], "ms"))
            print(summary("orvdesk UI CPU to the mark", [r["cpu"] for r in orv], "ms"))
            for prog, rs in (("bare_webkit", bare), ("orvdesk", orv)):
                print(summary("%s PSS UI process" % prog, [r["ui"] for r in rs], "MiB"))
                print(summary("%s PSS below it" % prog, [r["web"] for r in rs], "MiB"))
                print(summary("%s PSS total" % prog, [r["total"] for r in rs], "MiB"))
                print(summary("%s USS total" % prog, [r["uss"] for r in rs], "MiB"))
                print(summary("%s RSS total" % prog, [r["rss"] for r in rs], "MiB"))
            med_ratio = statistics.median(o["ms"] for o in orv) / statistics.median(
                b["ms"] for b in bare)
            print()
            print("%s: configured / loaded (medians) = %.2f   (goal <= 1.15)" % (kind, med_ratio))
            print("%s: orvdesk PSS total median = %.0f MiB = %.0f MB   (goal <= 190 MB)" % (
                kind, statistics.median(r["total"] for r in orv),
                statistics.median(r["total"] for r in orv) * 1.048576))
    finally:
        stop_process(server)
        display.close()
        shutil.rmtree(work, ignore_errors=True)
        if not root_leftover_before and os.path.lexists(root_leftover):
            os.unlink(root_leftover)


if __name__ == "__main__":
    main()
