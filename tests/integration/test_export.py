"""The spreadsheet export from a page in the real window into a real LibreOffice Calc: the
workbook is read back from the file the office wrote, and the office processes the shell
started are watched. Every test runs once per office interface installed here (the plain X11
one, GTK 3, KDE's): the shell's office takes the interface from SAL_USE_VCLPLUGIN."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ShellTestCase, for_each_office_interface, ods_cells, page,  # noqa: E402
                     wait_for)

SOFFICE = "/usr/lib/libreoffice/program/soffice.bin"

# The shell configures itself from the page first; the export runs once, after that.
EXPORT_WHEN_CONFIGURED = """
var orv = '800;500;200;100;-260;10;clWhite;0;0';
(function wait() {
  if (external.OrvSet('bounds', '') !== '240,262,800,500') { setTimeout(wait, 50); return; }
  var started = Date.now();
  var r = caught(function () { return external.OrvExportExcel(%s); });
  r.ms = Date.now() - started;
  report(r);
})();
"""

SHEET = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"




def xlsx_cells(path):
    """{(row, column): text} of the first sheet of an .xlsx workbook (values as written)."""
    with zipfile.ZipFile(path) as z:
        strings = []
        if "xl/sharedStrings.xml" in z.namelist():
            root = ET.fromstring(z.read("xl/sharedStrings.xml"))
            strings = ["".join(t.text or "" for t in si.iter(SHEET + "t"))
                       for si in root.iter(SHEET + "si")]
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    found = {}
    for c in sheet.iter(SHEET + "c"):
        ref = c.get("r")
        letters = "".join(ch for ch in ref if ch.isalpha())
        col = 0
        for ch in letters:
            col = col * 26 + ord(ch) - ord("A") + 1
        row = int(ref[len(letters):]) - 1
        v = c.find(SHEET + "v")
        formula = c.find(SHEET + "f")
        if v is None and formula is None:
            continue
        if c.get("t") == "s":
            found[(row, col - 1)] = strings[int(v.text)]
        elif formula is not None:
            found[(row, col - 1)] = "=" + formula.text
        else:
            found[(row, col - 1)] = v.text
    return found


# A template with three header rows, two rows prepared for the data and a total below them.
TEMPLATE = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2"
 office:mimetype="application/vnd.oasis.opendocument.spreadsheet"><office:body>
<office:spreadsheet><table:table table:name="Sheet1">%s</table:table>
</office:spreadsheet></office:body></office:document>
""" % "".join(
    "<table:table-row><table:table-cell office:value-type='string'><text:p>%s</text:p>"
    "</table:table-cell></table:table-row>" % t
    for t in ["Title", "Head", "Sub", "prepared 1", "prepared 2", "Total"])


class ExportTests:

    def export(self, args, prepare=None, timeout=120):
        """Runs OrvExportExcel(args) from a configured page; the shell, the report and the pids
        of the offices the shell started. `prepare(shell)` runs before the program starts."""
        s = self.shell(page(EXPORT_WHEN_CONFIGURED % args), start=False)
        if prepare:
            prepare(s)
        s.start()
        offices = set()

        def done():
            # Every office the shell starts is one of its children; remember them to end them.
            offices.update(p for p, c in s.descendants() if c.startswith("soffice"))
            return s.reports()
        reports = wait_for(done, timeout, interval=0.2, what="the export's report")
        self.addCleanup(self.end_offices, offices)
        r = reports[0]
        print("\nexport took %d ms" % r["ms"], file=sys.stderr)
        return s, r, offices

    @staticmethod
    def end_offices(pids):
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def assert_nothing_left_in_tmp(self, s, offices):
        """An office that has ended (quit, or killed) left no folder of its own ("lu<pid>...")
        in the machine's temporary folder or the one the shell was given."""
        left = [n for tmp in (tempfile.gettempdir(), s.tmp) for n in os.listdir(tmp)
                for pid in offices if n.startswith("lu%d" % pid)]
        self.assertEqual(left, [])

    @staticmethod
    def pipes_of(shell_pid):
        """The sockets of the office pipes of one run of the shell."""
        prefix = "OSL_PIPE_%d_orvdesk-office-%d-" % (os.getuid(), shell_pid)
        return [n for n in os.listdir("/tmp") if n.startswith(prefix)]

    @staticmethod
    def running(pids):
        alive = set()
        for pid in pids:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().split(") ", 1)[1][0] != "Z":
                        alive.add(pid)
            except (FileNotFoundError, ProcessLookupError):
                pass  # gone, also between the open and the read
        return alive

    def test_new_workbook_holds_the_pasted_cells_and_the_office_quits(self):
        s, r, offices = self.export(
            "'', 'new.xlsx', -1, 'a,b;c,007;2024-01-31,=1+1', '', 0")
        self.assertEqual(r, {"value": 1, "ms": r["ms"]})
        self.assertTrue(offices, "no office was started")
        wait_for(lambda: not self.running(offices), 20, what="the office to end")
        self.assert_nothing_left_in_tmp(s, offices)
        cells = xlsx_cells(os.path.join(s.data_dir, "new.xlsx"))
        # Pasted as a user's paste converts: numbers, dates (as their serial), formulas.
        self.assertEqual(cells[(0, 0)], "a")
        self.assertEqual(cells[(0, 1)], "b")
        self.assertEqual(cells[(1, 0)], "c")
        self.assertEqual(cells[(1, 1)], "7")
        self.assertEqual(cells[(2, 0)], "45322")
        self.assertEqual(cells[(2, 1)], "=1+1")
        self.assertEqual(len(cells), 6)

    def test_template_rows_below_the_data_stay_below(self):
        def template(s):
            os.makedirs(s.data_dir)
            with open(os.path.join(s.data_dir, "tpl.fods"), "w") as f:
                f.write(TEMPLATE)
        # The template is relative: it comes from the data folder.
        s, r, _ = self.export("'tpl.fods', 'out.fods', -1, 'r1;r2;r3;r4;r5', '5;3', 0", template)
        self.assertEqual(r["value"], 1)
        cells = ods_cells(os.path.join(s.data_dir, "out.fods"))
        self.assertEqual([cells.get((i, 0)) for i in range(10)],
                         ["Title", "Head", "Sub", "r1", "r2", "r3", "r4", "r5", "Total", None])

    def test_a_missing_template_gives_0_and_starts_no_office(self):
        s, r, offices = self.export("'missing.xlsx', 'out.xlsx', -1, 'a', '', 1")
        self.assertEqual(r["value"], 0)
        self.assertEqual(offices, set())
        self.assertFalse(os.path.exists(os.path.join(s.data_dir, "out.xlsx")))

    def test_printing_without_a_printer_gives_minus_4_with_the_workbook_shown(self):
        s, r, offices = self.export("'', 'shown.ods', -1, 'p,q', '', 3")
        self.assertEqual(r["value"], -4)
        # Shown with the shell's caption and the workbook's name, and left running.
        ids = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "libreoffice-calc"], env=s.env,
            capture_output=True, text=True).stdout.split(), 20, what="the office window")
        title = subprocess.run(["xdotool", "getwindowname", ids[0]], env=s.env,
                               capture_output=True, text=True).stdout
        self.assertIn("shown.ods", title)
        self.assertIn("OrvDesk", title)
        self.assertTrue(self.running(offices))
        self.assertEqual(ods_cells_from_zip(os.path.join(s.data_dir, "shown.ods")),
                         {(0, 0): "p", (0, 1): "q"})
        # The shown office, killed, leaves its temporary files beside its profile.
        self.end_offices(offices)
        wait_for(lambda: not self.running(offices), 10, what="the office to end")
        self.assert_nothing_left_in_tmp(s, offices)

    def test_failing_workbook_steps_give_minus_2_and_the_office_quits(self):
        cases = {
            # The target folder does not exist: the workbook is added, filled, and cannot be
            # saved.
            "save": "'', 'no/such/folder/x.xlsx', -1, 'a', '', 1",
            # More rows than a worksheet has: refused before any row is inserted, at once.
            "rows": "'', 'rows.xlsx', -1, 'a', '2147483647;0', 1",
        }
        for name, args in cases.items():
            with self.subTest(name):
                s, r, offices = self.export(args)
                self.assertEqual(r["value"], -2)
                wait_for(lambda: not self.running(offices), 20, what="the office to end")
                self.assertFalse(os.path.exists(os.path.join(s.data_dir, "rows.xlsx")))


    def test_a_position_that_is_no_row_count_fails_before_the_office_starts(self):
        s, r, offices = self.export("'', 'pos.xlsx', -1, 'a,b', 'x;y', 0")
        self.assertEqual((r["message"], r["number"]),
                         ('Position "x;y" is not "N;H" (rows of data; header rows above them; '
                          'whole numbers, 0 or more)', -2147024809))
        self.assertEqual(offices, set())
        self.assertFalse(os.path.exists(os.path.join(s.data_dir, "pos.xlsx")))

    def test_killing_the_shell_mid_export_ends_its_office(self):
        # A big export keeps the office busy for a while; the shell is killed (no chance to
        # clean up) while the office works, and the office must not stay behind.
        text = "Array(60000).fill('1,two,3,four,5').join(';')"
        s = self.shell(page(EXPORT_WHEN_CONFIGURED % ("'', 'big.xlsx', -1, %s, '', 0" % text)),
                       start=False)
        s.start()
        offices = wait_for(lambda: {p for p, c in s.descendants() if c.startswith("soffice")},
                           90, interval=0.05, what="the export's office")
        self.addCleanup(self.end_offices, offices)
        # The office listens on its pipe once it has started; the shell talks to it at once.
        wait_for(lambda: self.pipes_of(s.proc.pid), 60, interval=0.05, what="the office's pipe")
        time.sleep(0.5)
        self.assertEqual(s.reports(), [], "the export ended before the shell was killed")
        os.kill(s.proc.pid, signal.SIGKILL)
        s.proc.wait()
        started = time.monotonic()
        wait_for(lambda: not self.running(offices), 10, what="the office to end")
        print("\noffice gone %d ms after the shell" % ((time.monotonic() - started) * 1000),
              file=sys.stderr)
        # Its temporary files were beside its profile; the socket of its pipe, which nobody was
        # left to remove, goes with the next export's office.
        self.assert_nothing_left_in_tmp(s, offices)
        self.assertTrue(self.pipes_of(s.proc.pid), "the killed office left no pipe to remove")
        _, r, _ = self.export("'', 'again.xlsx', -1, 'a', '', 0")
        self.assertEqual(r["value"], 1)
        self.assertEqual(self.pipes_of(s.proc.pid), [])


for_each_office_interface(globals(), ExportTests, ShellTestCase)


def ods_cells_from_zip(path):
    """The cells of a zipped OpenDocument spreadsheet."""
    with zipfile.ZipFile(path) as z:
        content = z.read("content.xml")
    tmp = path + ".content.xml"
    with open(tmp, "wb") as f:
        f.write(content)
    try:
        return ods_cells(tmp)
    finally:
        os.remove(tmp)


if __name__ == "__main__":
    unittest.main()
