"""One program per user and display, through the real program: a second start brings the
running window to the front (from behind another window, minimised, hidden to the tray; with no
session bus) and ends with 0; a socket another user planted where the program looks is refused
and does not stop the start; a killed program does not stop the next start; two displays run
two programs."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ORVDESK, Display, ShellTestCase, as_user, geometry, page,  # noqa: E402
                     shell_window, start_trayer, stop, wait_for)
from test_shared_machine import WithSecondUser  # noqa: E402

# Configured at 400x300; hides itself (to the tray, or minimised without one) once the test has
# written the file "hide".
PAGE = page("window.orv = '400;300;0;0;0;0;clWhite;0;0'; report({loaded: 1});"
            "when('hide', function () { external.OrvForm('notify'); report({hidden: 1}); });")

# The other user's listener on a socket path: it logs every connection and what it received.
LISTENER = r'''
import os, socket, sys
path, log = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(path)
os.chmod(path, 0o777)
s.listen(8)
open(log, "a").write("ready\n")
while True:
    c, _ = s.accept()
    c.settimeout(2)
    try:
        data = c.recv(1024)
    except OSError:
        data = b""
    open(log, "a").write("connection %r\n" % data)
    c.close()
'''


def socket_name(display):
    return "orvdesk-display-%s.sock" % display.name


def active_window(s):
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], env=s.env,
                         capture_output=True, text=True).stdout
    return int(out.split("#")[-1].strip().split(",")[0], 16) if "#" in out else 0


def shown(s, wid):
    """Whether the window is mapped and not minimised."""
    state = subprocess.run(["xprop", "-id", wid, "_NET_WM_STATE"], env=s.env,
                           capture_output=True, text=True).stdout
    return geometry(s, wid)[1] == "IsViewable" and "_NET_WM_STATE_HIDDEN" not in state


def loads(s):
    return [r for r in s.reports() if "loaded" in r]


class SingleInstanceTest(WithSecondUser, ShellTestCase):

    def second_start(self, env):
        return subprocess.run([ORVDESK, "--servers", "http://127.0.0.1:9"], env=env,
                              capture_output=True, text=True, timeout=90)

    def assert_raised_by_second_start(self, s, env=None):
        """A second start with `env` (the first's by default) ends with 0 and the first window
        is shown, in front, with no second page load."""
        wid = int(shell_window(s))
        second = self.second_start(env or s.env)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: active_window(s) == wid, 20, what="the window in front")
        self.assertTrue(shown(s, str(wid)))
        self.assertEqual(len(loads(s)), 1)
        s.check_running()

    def test_a_second_start_brings_the_window_forward_and_ends(self):
        def behind_another_window(s):
            title = "another program " + os.path.basename(s.dir)
            other = subprocess.Popen(["xmessage", "-title", title, "-geometry", "+5+5", title],
                                     env=s.env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            s.helpers.append(other)
            wid = wait_for(lambda: subprocess.run(
                ["xdotool", "search", "--name", title], env=s.env, capture_output=True,
                text=True).stdout.split(), 10, what="the other window")[0]
            subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=s.env, check=True)
            wait_for(lambda: active_window(s) == int(wid), 10, what="the other window in front")

        def hidden(s):
            s.write("hide", "")
            s.wait_reports(where=lambda r: "hidden" in r)
            wid = shell_window(s)
            wait_for(lambda: not shown(s, wid), 10, what="the window to go")

        def to_the_tray(s):
            start_trayer(self, s)
            hidden(s)

        def without_session_bus(s):
            behind_another_window(s)

        cases = [("behind another window", behind_another_window, False),
                 ("minimised (no tray)", hidden, False),
                 ("hidden to the tray", to_the_tray, False),
                 ("no session bus address", without_session_bus, True)]
        for name, leave, no_bus in cases:
            with self.subTest(name):
                s = self.shell(start=False)
                s.helpers = []
                s.write("apps/desk/index.html", PAGE)
                if no_bus:
                    s.env.pop("DBUS_SESSION_BUS_ADDRESS")
                s.start()
                s.wait_reports()
                leave(s)
                self.assert_raised_by_second_start(s)
                s.close()
                for helper in s.helpers:
                    stop(helper)

    def test_a_killed_program_does_not_stop_the_next_start(self):
        first = self.shell(PAGE)
        first.wait_reports()
        first.proc.kill()
        first.proc.wait()
        self.assertTrue(os.path.exists(os.path.join(first.dir, socket_name(self.display))))
        s = self.shell(start=False)
        s.write("apps/desk/index.html", PAGE)
        s.env["XDG_RUNTIME_DIR"] = first.dir
        s.start()
        s.wait_reports(timeout=60)
        self.assert_raised_by_second_start(s)

    def test_two_displays_run_two_programs(self):
        other = Display()
        self.addCleanup(other.close)
        first = self.shell(PAGE)
        first.wait_reports()
        s = self.shell(start=False)
        s.write("apps/desk/index.html", PAGE)
        s.env.update(DISPLAY=other.name, XDG_RUNTIME_DIR=first.dir)
        s.start()
        s.wait_reports(timeout=60)
        first.check_running()
        for display in (self.display, other):
            self.assertTrue(os.path.exists(os.path.join(first.dir, socket_name(display))))
        self.assert_raised_by_second_start(s)
        self.assert_raised_by_second_start(first)

    def test_a_socket_of_another_user_is_refused_and_does_not_stop_the_start(self):
        if self.other.user is None:
            self.skipTest("making a second user needs root; the test runs as uid %d"
                          % os.geteuid())
        user = self.other.user
        shared = tempfile.mkdtemp(prefix="orvsticky-")
        self.addCleanup(shutil.rmtree, shared, True)
        os.chmod(shared, 0o1777)
        name = socket_name(self.display)

        # Each case: where the program is started, and where the other user's socket lies.
        def shared_runtime_folder(s):
            s.env["XDG_RUNTIME_DIR"] = shared
            return os.path.join(shared, name), user

        def no_runtime_folder(s):
            s.env.pop("XDG_RUNTIME_DIR")
            s.env["TMPDIR"] = shared
            folder = os.path.join(shared, "orvdesk-one-aaaaaa")
            os.mkdir(folder, 0o700)
            os.chown(folder, *user)
            return os.path.join(folder, name), user

        def the_users_runtime_folder(s):
            # Made there by someone with the rights to (the test), owned by the other user.
            return os.path.join(s.dir, name), None

        cases = [("a shared runtime folder", shared_runtime_folder),
                 ("a folder of the other user's in the temporary folder", no_runtime_folder),
                 ("the user's runtime folder", the_users_runtime_folder)]
        for label, place in cases:
            with self.subTest(label):
                s = self.shell(start=False)
                s.write("apps/desk/index.html", PAGE)
                path, runs_as = place(s)
                log = os.path.join(shared, "log-" + place.__name__)
                listener = subprocess.Popen(["python3", "-c", LISTENER, path, log],
                                            **as_user(runs_as))
                self.addCleanup(stop, listener)
                wait_for(lambda: os.path.exists(log), 10, what="the other user's socket")
                if runs_as is None:
                    os.lchown(path, *user)
                s.start()
                s.wait_reports(timeout=60)
                self.assert_raised_by_second_start(s)
                with open(log) as f:
                    self.assertEqual(f.read(), "ready\n")
                s.close()
                stop(listener)
                for leftover in (path, os.path.dirname(path)):
                    if leftover not in (shared, s.dir) and os.path.lexists(leftover):
                        subprocess.run(["rm", "-rf", leftover])
                if os.path.lexists(path) and path.startswith(shared):
                    os.unlink(path)


if __name__ == "__main__":
    unittest.main()
