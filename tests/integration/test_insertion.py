"""Text insertion into another running program, through the page's own OrvInsert: the target
found by class, by title and as the foreground window, brought to the front, and the keys
and pastes of the three modes as they arrive in a program of our own that records them, and
in a real LibreOffice Calc whose saved document is read back. The Calc tests run once per
office interface installed here (the plain X11 one, GTK 3, KDE's), chosen by
SAL_USE_VCLPLUGIN."""

import json
import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ORVDESK, PageJobs, ShellTestCase, for_each_office_interface,  # noqa: E402
                     ods_cells, stop, wait_for)

TARGET = os.environ.get("ORV_INSERT_TARGET_BIN",
                        os.path.join(os.path.dirname(ORVDESK), "insert_target"))
SOFFICE = "/usr/lib/libreoffice/program/soffice.bin"

# The page configures the shell, reports that it is ready and then runs the jobs the test
# puts up as job1.json, job2.json, ... in turn: each sets the target and the mode and inserts.
JOBS = """
var orv = '800;500;200;100;-260;10;clWhite;0;0;300;600';
function nextJob(n) {
  var x = new XMLHttpRequest();
  x.open('GET', '/job' + n + '.json?t=' + Date.now(), false);
  x.send();
  if (x.status !== 200) { setTimeout(function () { nextJob(n); }, 50); return; }
  var job = JSON.parse(x.responseText);
  var r = {job: n};
  r.target = external.OrvSet('target', job.target);
  r.mode = external.OrvSet('mode', job.mode);
  r.result = caught(function () { return external.OrvInsert(job.text); });
  report(r);
  nextJob(n + 1);
}
report({ready: true});
nextJob(1);
"""

# What the target records for the keys of the Part's notation.
CTRL_V = ["down Control_L", "down C-v", "PASTE", "up C-v", "up Control_L"]


def tap(key, times=1):
    return ["down " + key, "up " + key] * times


def paste(text):
    return [("paste " + text) if e == "PASTE" else e for e in CTRL_V]


def run(*args, env):
    return subprocess.run(list(args), env=env, capture_output=True, text=True).stdout


def calc_profile_and_book(s, text, line_mode):
    """A Calc profile of the test's own (set up for line mode by the script a user runs for
    it, with line_mode) and the book `text`: their paths."""
    profile = os.path.join(s.dir, "office")
    os.makedirs(os.path.join(profile, "user"))
    with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
        f.write(PROFILE)
    if line_mode:
        subprocess.run([CALC_LINE_MODE, profile], check=True, capture_output=True)
    book = os.path.join(s.dir, "book.fods")
    with open(book, "w") as f:
        f.write(text)
    return profile, book


class InsertionCase(PageJobs, ShellTestCase):
    jobs_page = JOBS

    def insert(self, s, target, mode, text):
        """Has the page insert the text; the page's report of it."""
        r = self.put_job(s, {"target": target, "mode": mode, "text": text})
        self.assertIs(r["target"], True)
        self.assertIs(r["mode"], True)
        return r["result"]

    def start_target(self, s, name="target", klass="OrvTarget", title="Target Notes",
                     ask_again_ms=None, paste_delay_ms=None):
        """Our recording program; returns the path of its record."""
        log = os.path.join(s.dir, name + ".jsonl")
        args = [TARGET, "--log", log, "--class", klass, "--instance", klass.lower(),
                "--title", title]
        if ask_again_ms is not None:
            args += ["--ask-again-ms", str(ask_again_ms)]
        if paste_delay_ms is not None:
            args += ["--paste-delay-ms", str(paste_delay_ms)]
        p = subprocess.Popen(args, env=s.env)
        self.addCleanup(stop, p)
        wait_for(lambda: os.path.exists(log), 20, what="the target window")
        wid = wait_for(lambda: run("xdotool", "search", "--classname", klass.lower(),
                                   env=s.env).split(), 20, what="the target's id")[0]
        return log, wid


    @staticmethod
    def record(log, count):
        """The target's record once it has at least `count` entries."""
        def read():
            with open(log) as f:
                entries = [json.loads(line) for line in f if line.strip()]
            return entries if len(entries) >= count else None
        try:
            return wait_for(read, 15, what="%d target events" % count)
        except AssertionError:
            with open(log) as f:
                raise AssertionError("target record so far: " + f.read())

    def active_window(self, s):
        return run("xdotool", "getactivewindow", env=s.env).strip()


class OwnTargetTest(InsertionCase):

    def test_point_mode_by_class_activates_and_lays_fields(self):
        s = self.new_shell()
        log, wid = self.start_target(s)
        other_log, other = self.start_target(s, "other", "OtherApp", "Other Window")
        self.launch(s)
        self.assertNotEqual(self.active_window(s), wid)

        # The class compares without regard to case.
        self.assertIs(self.insert(s, "1,ORVTARGET,EXCEL", "point", "a,b,,c")["value"], True)
        expected = (paste("a\tb") + tap("Right", 2) + tap("Tab") + paste("c") + tap("Tab") +
                    tap("Left", 4) + tap("Down"))
        self.assertEqual(self.record(log, len(expected)), expected)
        self.assertEqual(self.active_window(s), wid)
        state = run("xprop", "-id", wid, "_NET_WM_STATE", env=s.env)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)
        with open(other_log) as f:
            self.assertEqual(f.read(), "")

        # Empty fields: a run of commas leaves cells untouched.
        time.sleep(0.5)
        self.assertIs(self.insert(s, "1,orvtarget,EXCEL", "point", ",,a")["value"], True)
        more = tap("Tab", 2) + paste("a") + tap("Tab") + tap("Left", 3) + tap("Down")
        self.assertEqual(self.record(log, len(expected) + len(more))[len(expected):], more)

    def test_line_mode_by_title_waits_for_the_hot_keys_alt(self):
        # The title walk goes down from the shell's window: the target is below it.
        s = self.new_shell()
        log, wid = self.start_target(s, title="Sheet 中文 Notes")
        self.start_target(s, "other", "OtherApp", "Other Window")
        self.launch(s)
        # A window above the shell's is never looked at, though its title matches too.
        above_log, _ = self.start_target(s, "above", "AboveApp", "Above 中文 Notes")
        # The user still holds Alt from the hot key when the page inserts; it is let go a
        # moment later. The paste must arrive as Ctrl+V, not Ctrl+Alt+V.
        run("xdotool", "keydown", "alt", env=s.env)

        def release_soon():
            time.sleep(0.4)
            run("xdotool", "keyup", "alt", env=s.env)
        t = threading.Thread(target=release_soon)
        t.start()
        try:
            self.assertIs(self.insert(s, "0,中文 Notes,EXCEL", "line", "a,b")["value"], True)
        finally:
            t.join()
        expected = (tap("Escape") + ["down Alt_L", "down A-i", "up A-i", "down A-r", "up A-r",
                                     "up Alt_L"] + tap("Home") + paste("a\tb") + tap("Down"))
        got = self.record(log, len(expected))
        # The release of the user's Alt may reach the target before the insertion's keys; the
        # record is then one entry longer.
        if got[:1] == ["up Alt_L"]:
            got = self.record(log, len(expected) + 1)[1:]
        self.assertEqual(got[:len(expected)], expected)
        self.assertEqual(self.active_window(s), wid)
        with open(above_log) as f:
            self.assertNotIn("paste", f.read())

    def test_single_mode_into_the_foreground_window_and_the_clipboard_stays_served(self):
        s = self.new_shell()
        self.start_target(s, "other", "OtherApp", "Other Window")
        log, wid = self.start_target(s, ask_again_ms=100)
        self.launch(s)
        run("xdotool", "windowactivate", "--sync", wid, env=s.env)
        self.assertIs(self.insert(s, "2,whatever,EXCEL", "single", "a,b 中文")["value"], True)
        # Asked a second time 100 ms after the paste, the shell still has the text.
        expected = paste("a,b 中文") + ["again a,b 中文"]
        self.assertEqual(self.record(log, len(expected)), expected)
        state = run("xprop", "-id", wid, "_NET_WM_STATE", env=s.env)
        self.assertNotIn("MAXIMIZED", state)   # already in front: left as it was
        time.sleep(1)
        out = subprocess.run([TARGET, "--read-clipboard"], env=s.env, capture_output=True)
        self.assertEqual(out.stdout.decode(), "a,b 中文")

    def test_a_target_slow_to_paste_reads_each_field_again_before_the_next_is_set(self):
        # A busy target gets to each paste 0.8 s after its Ctrl+V and reads the text again
        # 0.4 s later (Calc on a loaded machine); both reads must get the same field.
        s = self.new_shell()
        log, wid = self.start_target(s, ask_again_ms=400, paste_delay_ms=800)
        self.launch(s)
        run("xdotool", "windowactivate", "--sync", wid, env=s.env)
        self.assertIs(self.insert(s, "2,whatever,EXCEL", "point", "a,,b 中文")["value"], True)
        reads = [e for e in self.record(log, 26) if e.startswith(("paste ", "again "))]
        self.assertEqual(reads, ["paste a", "again a", "paste b 中文", "again b 中文"])

    def test_no_target_gives_false_and_sends_nothing(self):
        s = self.new_shell()
        log, _ = self.start_target(s)
        self.launch(s)
        for target in ("1,NoSuchClass,EXCEL", "1, orvtarget,EXCEL", "0,No such title,EXCEL"):
            self.assertIs(self.insert(s, target, "single", "x")["value"], False, target)
        time.sleep(0.5)
        with open(log) as f:
            self.assertEqual(f.read(), "")




EMPTY_BOOK = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body>
<office:spreadsheet><table:table table:name="Sheet1"><table:table-row><table:table-cell/>
</table:table-row></table:table></office:spreadsheet></office:body></office:document>
"""


def book(*rows):
    """A flat OpenDocument spreadsheet whose first column holds the given texts."""
    cell = ('<table:table-row><table:table-cell office:value-type="string"><text:p>%s</text:p>'
            '</table:table-cell></table:table-row>')
    return EMPTY_BOOK.replace("<table:table-row><table:table-cell/>\n</table:table-row>",
                              "".join(cell % r for r in rows))


# Sets up a Calc profile so that line mode's Alt+I inserts a row.
CALC_LINE_MODE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                              "calc-line-mode.sh")

# A profile that has been started once skips the first-start checks and shows no tips.
PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
 xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion"
 oor:op="fuse"><value>7.4</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun"
 oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay"
 oor:op="fuse"><value>false</value></prop></item>
</oor:items>
"""


class SpreadsheetTests:

    def start_calc(self, s, text=EMPTY_BOOK, line_mode=False):
        """Calc on a profile of the test's own with an empty book (or the book `text`); the
        book's path. With line_mode the profile is first set up for line mode by the script
        a user runs for it."""
        profile, book = calc_profile_and_book(s, text, line_mode)
        args = [SOFFICE, "-env:UserInstallation=file://" + profile, "--norestore", "--nologo",
                "--nolockcheck", "--calc", book]
        for _ in range(2):   # a fresh profile's first start ends at once, asking for a restart
            p = subprocess.Popen(args, env=s.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            self.addCleanup(stop, p)

            def window():
                if p.poll() is not None:
                    return "ended"
                return run("xdotool", "search", "--name", "book.fods", env=s.env).split()
            if wait_for(window, 60, what="the Calc window") != "ended":
                break
        time.sleep(1)
        return book

    def save(self, s, book):
        before = os.stat(book).st_mtime_ns
        run("xdotool", "key", "ctrl+s", env=s.env)
        wait_for(lambda: os.stat(book).st_mtime_ns != before, 20, what="the saved book")
        time.sleep(0.5)
        return ods_cells(book)

    def test_point_and_single_mode_into_calc_found_by_class(self):
        s = self.launch(self.new_shell())
        book = self.start_calc(s)
        # Calc minimised, as a user leaves it: it is found by its class, brought back, to the
        # front and maximised, which keeps it busy for a while before it gets to the first
        # paste.
        calc = run("xdotool", "search", "--onlyvisible", "--class", "libreoffice-calc",
                   env=s.env).split()[0]
        run("xdotool", "windowminimize", "--sync", calc, env=s.env)
        self.assertIs(self.insert(s, "1,libreoffice-calc,EXCEL", "point", "a,b,,c")["value"],
                      True)
        # Each point insertion leaves the cursor one row lower in column A; the page's next
        # insertions follow at once, each paste must get its own text.
        self.assertIs(self.insert(s, "1,libreoffice-calc,EXCEL", "point", "x")["value"], True)
        self.assertIs(self.insert(s, "1,libreoffice-calc,EXCEL", "single", "p,q 中文")["value"],
                      True)
        time.sleep(0.5)
        self.assertEqual(self.save(s, book), {(0, 0): "a", (0, 1): "b", (0, 3): "c",
                                              (1, 0): "x", (2, 0): "p,q 中文"})
        # Calc answered the ping after its activation, under each interface.
        with open(s.log_path) as f:
            self.assertNotIn("did not answer a ping", f.read())

    def test_line_mode_into_calc_set_up_for_it_inserts_rows_above_the_cursor(self):
        s = self.launch(self.new_shell())
        book_path = self.start_calc(s, book("x", "y", "z"), line_mode=True)
        # The cursor on B2: each line goes into a new row above the cursor's row, from column
        # A, and the cursor follows the row it was on.
        run("xdotool", "key", "ctrl+Home", "Down", "Right", env=s.env)
        # Two lines in a row: Calc fetches each pasted text more than once, and the second
        # line's text must not reach the clipboard before Calc is done with the first.
        self.assertIs(self.insert(s, "1,libreoffice-calc,EXCEL", "line", "a,b")["value"], True)
        self.assertIs(self.insert(s, "1,libreoffice-calc,EXCEL", "line", "c,,e 中文")["value"],
                      True)
        self.assertEqual(self.save(s, book_path), {
            (0, 0): "x",
            (1, 0): "a", (1, 1): "b",
            (2, 0): "c", (2, 2): "e 中文",
            (3, 0): "y",
            (4, 0): "z"})

    def test_line_mode_into_calc_not_set_up_leaves_the_book_as_it_was(self):
        # Alt+I opens the Insert menu, where R only opens the Form Control submenu: the menu
        # takes the rest of the keys, and nothing is inserted or pasted.
        s = self.launch(self.new_shell())
        book_path = self.start_calc(s, book("x", "y"))
        run("xdotool", "key", "ctrl+Home", "Down", env=s.env)
        self.assertIs(self.insert(s, "1,libreoffice-calc,EXCEL", "line", "a,b")["value"], True)
        time.sleep(0.5)
        run("xdotool", "key", "Escape", "Escape", "Escape", env=s.env)
        self.assertEqual(self.save(s, book_path), {(0, 0): "x", (1, 0): "y"})


for_each_office_interface(globals(), SpreadsheetTests, InsertionCase)


if __name__ == "__main__":
    unittest.main()
