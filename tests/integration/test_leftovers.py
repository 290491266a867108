"""What a run of the real program leaves behind: nothing in the machine's root folder (whatever
the session bus address), no private socket folder once it ended by a signal, no session bus
started when there is none, and none of the web engine's sandbox folders after any kind of end;
a start removes the folders that killed runs left."""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ROOT_LEFTOVER, Display, ShellTestCase, page, stop,  # noqa: E402
                     wait_for)

CONFIGURED = page("window.orv = '400;300;0;0;0;0;clWhite;0;0'; report({loaded: 1});")
QUITS = page("window.orv = '400;300;0;0;0;0;clWhite;0;0'; report({loaded: 1});"
             "when('quit', function () { external.OrvForm('quit'); });")

# Stands in for dbus-launch, first on the path: every try to start a session bus (GLib's and
# libdbus's autolaunch through the X server) is written down, and fails.
FAKE_DBUS_LAUNCH = """#!/bin/sh
echo "$0 $*" >> "$(dirname "$0")/started"
exit 1
"""


def socket_folders(s):
    return sorted(n for n in os.listdir(s.dir) if n.startswith("orvdesk-") and
                  os.path.isdir(os.path.join(s.dir, n)))


def sandbox_folders(base):
    """The web engine's sandbox folders in `base` (a runtime folder's .flatpak)."""
    try:
        return sorted(n for n in os.listdir(base) if n.startswith("webkit-"))
    except FileNotFoundError:
        return []


def environment(pid):
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return dict(item.decode(errors="replace").split("=", 1)
                        for item in f.read().split(b"\0") if b"=" in item)
    except OSError:
        return {}


def dead_pid():
    """A process id that no process has (a child that has ended and been waited for)."""
    p = subprocess.Popen(["true"])
    p.wait()
    return p.pid


class LeftoversTest(ShellTestCase):

    def test_a_signal_ends_the_program_and_takes_its_socket_folder_along(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                s = self.shell(CONFIGURED)
                s.wait_reports()
                self.assertEqual(len(socket_folders(s)), 1)
                s.proc.send_signal(sig)
                self.assertEqual(s.proc.wait(10), 0, s.log_text())
                self.assertEqual(socket_folders(s), [])

    def test_a_start_removes_the_folders_of_killed_runs_and_keeps_a_running_ones(self):
        killed = self.shell(CONFIGURED)
        killed.wait_reports()
        killed.proc.kill()
        killed.proc.wait()
        left = socket_folders(killed)
        self.assertEqual(len(left), 1)
        # Two more runs in the same runtime folder (on two displays: on one display the second
        # start would only bring the first forward): the first removes the killed run's folder;
        # the second keeps the first's, which is in use.
        other = Display()
        self.addCleanup(other.close)
        runs = []
        for display in (self.display, other):
            s = self.shell(CONFIGURED, start=False)
            s.env.update(XDG_RUNTIME_DIR=killed.dir, DISPLAY=display.name)
            s.start()
            s.wait_reports()
            runs.append(s)
        now = socket_folders(killed)
        self.assertNotIn(left[0], now)
        self.assertEqual(len(now), 2)
        for s in runs:
            s.proc.terminate()
            s.proc.wait(10)
        self.assertEqual(socket_folders(killed), [])

    def test_no_file_in_the_root_folder_with_a_stale_or_a_live_session_bus(self):
        if os.path.lexists(ROOT_LEFTOVER):
            self.skipTest(ROOT_LEFTOVER + " exists already (left by another program)")
        for address in ("unix:path=/nonexistent", "unix:path=/tmp/gone-%d/bus" % os.getpid(),
                        self.session_bus()):
            with self.subTest(address=address):
                s = self.shell(CONFIGURED, start=False)
                s.env["DBUS_SESSION_BUS_ADDRESS"] = address
                s.start()
                s.wait_reports(timeout=90)
                # The web process has started in its sandbox (with its bus proxy) by now.
                wait_for(lambda: len(s.descendants()) >= 2, 10, what="the web process")
                s.close()
                self.assertFalse(os.path.lexists(ROOT_LEFTOVER))

    def test_no_session_bus_is_started_and_one_there_is_used(self):
        fake = os.path.join(self.shell(start=False).dir, "bin")

        def runtime_bus(s):
            path = os.path.join(s.dir, "bus")
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork",
                                    "--address=unix:path=" + path], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            self.addCleanup(stop, bus)
            wait_for(lambda: os.path.exists(path), 10, what="the runtime folder's bus")
            return "unix:path=" + path

        cases = [
            # (name, address given or None for unset, the bus set up -> the address expected)
            ("unset, no bus anywhere", None, lambda s: "disabled:"),
            ("unset, a bus in the runtime folder", None, runtime_bus),
            ("a live bus named", "live", lambda s: s.env["DBUS_SESSION_BUS_ADDRESS"]),
        ]
        os.makedirs(fake)
        with open(os.path.join(fake, "dbus-launch"), "w") as f:
            f.write(FAKE_DBUS_LAUNCH)
        os.chmod(os.path.join(fake, "dbus-launch"), 0o755)
        started = os.path.join(fake, "started")
        for name, address, expected_of in cases:
            with self.subTest(name):
                if os.path.exists(started):
                    os.unlink(started)
                s = self.shell(QUITS, start=False)
                s.env["PATH"] = fake + os.pathsep + s.env["PATH"]
                # The toolkit's accessibility bridge too, as on a desktop.
                s.env.pop("NO_AT_BRIDGE")
                if address is None:
                    s.env.pop("DBUS_SESSION_BUS_ADDRESS")
                else:
                    s.env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus()
                expected = expected_of(s)
                s.start()
                s.wait_reports(timeout=90)
                # The address every process after the program's start sees (the network process
                # runs outside the web content's sandbox, which has a bus proxy of its own).
                network = wait_for(lambda: [p for p, c in s.descendants()
                                            if c.startswith("WebKitNetwork")], 20,
                                   what="the network process")
                self.assertEqual(environment(network[0]).get("DBUS_SESSION_BUS_ADDRESS"),
                                 expected)
                below = s.descendants()
                s.write("quit", "")
                self.assertEqual(s.proc.wait(30), 0, s.log_text())
                self.assertFalse(os.path.exists(started),
                                 open(started).read() if os.path.exists(started) else "")
                self.assertFalse(os.path.lexists(os.path.join(s.home, ".dbus")))
                # Nothing the run started outlives it (a bus, its accessibility daemons).
                wait_for(lambda: not [p for p, _ in below if os.path.exists("/proc/%d" % p)], 10,
                         what="the run's processes to end: %s" % below)

    def test_no_sandbox_folder_is_left_after_any_end(self):
        def quit(s):
            s.write("quit", "")
            self.assertEqual(s.proc.wait(30), 0, s.log_text())

        def sigterm(s):
            s.proc.terminate()
            self.assertEqual(s.proc.wait(30), 0, s.log_text())

        def sigkill_and_start_again(s):
            s.proc.kill()
            s.proc.wait()
            again = self.shell(QUITS, start=False)
            again.env.update(XDG_RUNTIME_DIR=s.env.get("XDG_RUNTIME_DIR", ""),
                             XDG_CACHE_HOME=s.env["XDG_CACHE_HOME"])
            if not again.env["XDG_RUNTIME_DIR"]:
                again.env.pop("XDG_RUNTIME_DIR")
            again.start()
            again.wait_reports(timeout=90)
            return again

        for ending in (quit, sigterm, sigkill_and_start_again):
            for runtime in ("runtime folder", "no runtime folder (the cache folder)"):
                with self.subTest(ending=ending.__name__, runtime=runtime):
                    s = self.shell(QUITS, start=False)
                    if runtime.startswith("no"):
                        s.env.pop("XDG_RUNTIME_DIR")
                        base = os.path.join(s.env["XDG_CACHE_HOME"], ".flatpak")
                    else:
                        base = os.path.join(s.dir, ".flatpak")
                    # Folders that are not this program's to remove: another running program's,
                    # another user's, Flatpak's own; and one a killed run of the user's left.
                    os.makedirs(base)
                    others = ["webkit-%d-1" % os.getpid(), "webkit-%d-2" % dead_pid(), "17"]
                    for name in others + ["webkit-%d-3" % dead_pid()]:
                        os.mkdir(os.path.join(base, name))
                        with open(os.path.join(base, name, "bwrapinfo.json"), "w") as f:
                            f.write("{}")
                    os.chown(os.path.join(base, others[1]), 65534, 65534)
                    s.start()
                    s.wait_reports(timeout=90)
                    wait_for(lambda: [p for p, c in s.descendants()
                                      if c.startswith("WebKitWeb")], 20, what="the web process")
                    made = [n for n in sandbox_folders(base)
                            if n.startswith("webkit-%d-" % s.proc.pid)]
                    again = ending(s)
                    left = sandbox_folders(base)
                    self.assertEqual(sorted(set(left) - {others[0], others[1]}),
                                     [n for n in left if again is not None and
                                      n.startswith("webkit-%d-" % again.proc.pid)],
                                     "made by the run: %s" % made)
                    self.assertTrue(os.path.exists(os.path.join(base, "17")))
                    if again is not None:
                        quit(again)
                        self.assertEqual(sorted(sandbox_folders(base)), sorted(others[:2]))
                    for name in others:
                        self.assertTrue(os.path.exists(os.path.join(base, name, "bwrapinfo.json")))


if __name__ == "__main__":
    unittest.main()
