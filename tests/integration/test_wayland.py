"""The shell in a KDE Wayland session (headless KWin with XWayland and the desktop portals):
the hot keys through the desktop's global shortcuts while a native Wayland window has the
focus, and text insertion into native Wayland programs (found through KWin, keys through the
portal's remote keyboard, the clipboard crossing over to Wayland), into a GTK window of the
test's own and into LibreOffice Calc running natively on Wayland."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import PageJobs, Shell, ods_cells, page, stop, wait_for  # noqa: E402
from test_insertion import (EMPTY_BOOK, JOBS, SOFFICE, book,  # noqa: E402
                            calc_profile_and_book)

# The insertion page; a job may first give the shell a window command.
JOBS = JOBS.replace("r.target = ", "if (job.form) external.OrvForm(job.form);\n  r.target = ")
import wayland_session  # noqa: E402

SYSTEM_PYTHON = "/usr/bin/python3"
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wayland_tools.py")
NOT_HERE = wayland_session.available()


@unittest.skipIf(NOT_HERE, NOT_HERE)
class WaylandCase(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = wayland_session.WaylandSession()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def shell(self, page_text, start=True):
        wayland_session.remove_stale_flatpak_info()
        s = Shell(self.session, page_text)
        self.addCleanup(s.close)
        s.env.update({k: self.session.env[k] for k in (
            "DBUS_SESSION_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
            "KDE_FULL_SESSION")})
        s.env["DISPLAY"] = self.session.display
        s.env["WAYLAND_DISPLAY"] = os.path.join(self.session.env["XDG_RUNTIME_DIR"],
                                                self.session.socket_name)
        # The session's X server listens on an abstract socket only (no file in
        # /tmp/.X11-unix), which WebKit's sandbox cannot reach: the web content runs
        # unsandboxed in these tests.
        s.env["ORVDESK_NO_SANDBOX"] = "1"
        if start:
            s.start()
        return s

    def wayland_env(self, s):
        """The environment of a native Wayland program in the session."""
        env = dict(self.session.env, GDK_BACKEND="wayland", HOME=s.home)
        env.pop("DISPLAY", None)
        return env

    def press(self, *combos):
        """Keys as the user's keyboard gives them, to whatever window has the focus."""
        wayland_session.remove_stale_flatpak_info()
        subprocess.run([SYSTEM_PYTHON, TOOLS, "keys"] + list(combos), env=self.session.env,
                       check=True, capture_output=True, timeout=60)

    def notes(self, s, title="Wayland Notes", app_id="orvnotes"):
        """A native Wayland GTK window with a text area, in front; the path of its record."""
        log = os.path.join(s.dir, app_id + ".jsonl")
        p = subprocess.Popen([SYSTEM_PYTHON, TOOLS, "notes", log, title, app_id],
                             env=self.wayland_env(s), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.addCleanup(stop, p)
        wait_for(lambda: os.path.exists(log), 30, what="the Wayland window")
        wait_for(lambda: self.active_x11(s) == 0, 10, what="the Wayland window in front")
        return log

    def active_x11(self, s):
        """The active X11 window as XWayland sees it, 0 while a Wayland window is active."""
        out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], env=s.env,
                             capture_output=True, text=True).stdout
        try:
            return int(out.split()[-1], 16)
        except (IndexError, ValueError):
            return -1

    @staticmethod
    def texts(log):
        with open(log) as f:
            return [e for e in (json.loads(line) for line in f if line.strip())
                    if isinstance(e, str)]


HOT_KEYS_PAGE = """
var orv = '800;500;200;100;-260;10;clWhite;0;0;300;600';
var inserts = 0;
window.OrvInsert = function () { inserts++; report({insert: inserts}); };
(function wait() {
  if (external.OrvSet('bounds', '') !== '560,290,800,500') { setTimeout(wait, 50); return; }
  external.OrvForm('pin');
  report({ready: true});
  (function watch(last) {
    var b = external.OrvSet('bounds', '');
    if (b !== last) report({bounds: b});
    setTimeout(function () { watch(b); }, 50);
  })('');
})();
"""


class HotKeysTest(WaylandCase):

    def test_hot_keys_reach_the_page_while_a_wayland_window_has_the_focus(self):
        s = self.shell(page(HOT_KEYS_PAGE))
        s.wait_reports(1, timeout=90, where=lambda r: r.get("ready"))
        self.assertNotIn("lacks the desktop portals", s.log_text())
        self.notes(s)
        # Pinned: the insert hot key calls the page's OrvInsert although the shell is not in
        # front.
        self.press("alt+1")
        s.wait_reports(1, where=lambda r: r.get("insert") == 1)
        # Pinned: the toggle hot key goes to min mode (the insertion target, Calc by
        # default, is not there: nothing else comes to the front). KWin keeps a moved window
        # on the screen, so the mode is told by the size.
        self.press("alt+q")
        s.wait_reports(1, where=lambda r: r.get("bounds", "").endswith(",200,100"))
        # In min mode the insert hot key does nothing; the toggle brings normal mode back.
        self.press("alt+1", "alt+q")
        s.wait_reports(1, where=lambda r: r.get("bounds", "").endswith(",800,500")
                       and len([x for x in s.reports() if "bounds" in x]) > 2)
        self.assertEqual(len([r for r in s.reports() if "insert" in r]), 1)

    def test_changed_keys_are_bound_anew(self):
        s = self.shell(page(HOT_KEYS_PAGE.replace("report({ready: true});", """
            report({ready: true, changed: external.OrvSet('hotKey', '4,81,1,50')});""")))
        r = s.wait_reports(1, timeout=90, where=lambda r: r.get("ready"))[0]
        self.assertIs(r["changed"], True)
        self.notes(s)
        self.press("alt+1", "alt+2")
        s.wait_reports(1, where=lambda r: r.get("insert") == 1)
        time.sleep(1)
        self.assertEqual(len([r for r in s.reports() if "insert" in r]), 1)


class InsertionCase(PageJobs, WaylandCase):
    jobs_page = JOBS

    def insert(self, s, target, mode, text, form=None):
        r = self.put_job(s, {"target": target, "mode": mode, "text": text, "form": form})
        return r["result"].get("value", r["result"])


class OwnWaylandTargetTest(InsertionCase):

    def test_by_class_by_title_and_foreground_into_a_native_window(self):
        s = self.launch(self.new_shell())
        log = self.notes(s)
        # By class (the Wayland application id): found through KWin, brought to the front,
        # the text pasted through the portal's keyboard.
        self.assertIs(self.insert(s, "1,ORVNOTES,EXCEL", "single", "a,b 中文"), True)
        wait_for(lambda: "a,b 中文" in self.texts(log), 20, what="the first paste")
        # The foreground window, which is the Wayland window again.
        self.assertIs(self.insert(s, "2,,EXCEL", "single", "-next"), True)
        wait_for(lambda: "a,b 中文-next" in self.texts(log), 20, what="the second paste")
        # By title: the walk goes down from the shell's window, and the Wayland window is
        # above it (it was activated last) ...
        self.assertIs(self.insert(s, "0,Wayland No,EXCEL", "single", "?"), False)
        # ... until the shell is kept above the others.
        self.assertIs(self.insert(s, "0,Wayland No,EXCEL", "single", "!", form="pin"), True)
        wait_for(lambda: "a,b 中文-next!" in self.texts(log), 20, what="the third paste")
        # No such window.
        self.assertIs(self.insert(s, "1,nosuchclass,EXCEL", "single", "x"), False)
        self.assertIs(self.insert(s, "0,No such title,EXCEL", "single", "x"), False)
        time.sleep(0.5)
        self.assertEqual(self.texts(log)[-1], "a,b 中文-next!")


@unittest.skipUnless(os.path.exists(SOFFICE), "LibreOffice Calc is not installed")
class CalcOnWaylandTest(InsertionCase):

    def start_calc(self, s, text=EMPTY_BOOK, line_mode=False):
        profile, path = calc_profile_and_book(s, text, line_mode)
        env = dict(self.wayland_env(s), SAL_USE_VCLPLUGIN="gtk3")
        args = [SOFFICE, "-env:UserInstallation=file://" + profile, "--norestore", "--nologo",
                "--nolockcheck", "--calc", path]
        # The book is open once Calc has locked it; its (Wayland) window then takes the focus.
        # A fresh profile's first start ends at once, asking for a restart.
        lock = os.path.join(s.dir, ".~lock.book.fods#")
        for _ in range(2):
            p = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            self.addCleanup(stop, p)
            if wait_for(lambda: "ended" if p.poll() is not None else os.path.exists(lock), 180,
                        what="Calc with the book") != "ended":
                break
        wait_for(lambda: self.active_x11(s) == 0, 60, what="Calc in front")
        time.sleep(3)
        return path

    def save(self, s, path):
        before = os.stat(path).st_mtime_ns
        self.press("ctrl+s")
        wait_for(lambda: os.stat(path).st_mtime_ns != before, 30, what="the saved book")
        time.sleep(0.5)
        return ods_cells(path)

    def test_point_and_single_mode_into_calc_on_wayland(self):
        s = self.launch(self.new_shell())
        path = self.start_calc(s)
        self.assertIs(self.insert(s, "1,libreoffice-calc,EXCEL", "point", "a,b,,c"), True)
        self.assertIs(self.insert(s, "2,,EXCEL", "single", "p,q 中文"), True)
        time.sleep(0.5)
        self.assertEqual(self.save(s, path), {(0, 0): "a", (0, 1): "b", (0, 3): "c",
                                              (1, 0): "p,q 中文"})

    def test_line_mode_into_calc_on_wayland(self):
        s = self.launch(self.new_shell())
        path = self.start_calc(s, book("x", "y", "z"), line_mode=True)
        self.press("ctrl+Home", "Down", "Right")
        self.assertIs(self.insert(s, "1,libreoffice-calc,EXCEL", "line", "a,b"), True)
        self.assertIs(self.insert(s, "1,libreoffice-calc,EXCEL", "line", "c,,e 中文"), True)
        self.assertEqual(self.save(s, path), {
            (0, 0): "x",
            (1, 0): "a", (1, 1): "b",
            (2, 0): "c", (2, 2): "e 中文",
            (3, 0): "y",
            (4, 0): "z"})


if __name__ == "__main__":
    unittest.main()
