"""Autostart after the package manager replaced the running program file, and `del` naming the
running program's own file."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import ShellTestCase, page  # noqa: E402

STEPS = page("""
var orv = '400;300;0;0;0;0;clWhite;0;0';
var r = {};
(function wait() {
  // Configured, and the test has said "go" (the file appears once the program was replaced).
  if (!external.OrvSet('bounds', '') || !external.OrvFileExists(%s, '')) {
    setTimeout(wait, 100);
    return;
  }
  r.isrun = external.OrvForm('isrun');
  external.OrvForm('mark');
  r.marked = external.OrvReg('path', '');
  %s
  report(r);
})();
""")


class UpgradeTest(ShellTestCase):

    def program_copy(self, s):
        """A copy of the program in the test's folder, with the web extension beside it."""
        bin_dir = os.path.join(s.dir, "bin")
        os.makedirs(bin_dir)
        program = os.path.join(bin_dir, "orvdesk")
        shutil.copy2(harness.ORVDESK, program)
        shutil.copytree(os.path.join(os.path.dirname(harness.ORVDESK), "webext"),
                        os.path.join(bin_dir, "webext"))
        return program

    def autostart_exec(self, s):
        with open(os.path.join(s.env["XDG_CONFIG_HOME"], "autostart", "OrvDesk.desktop")) as f:
            return [line for line in f.read().splitlines() if line.startswith("Exec=")]

    def expected_exec(self, s, program):
        # The program file, then the options it was started with (the harness's --servers).
        return ['Exec="%s" "--servers" "%s"' % (program, ",".join(s.servers))]

    def start(self, steps):
        s = self.shell(start=False)
        go = os.path.join(s.dir, "go")
        s.write("apps/desk/index.html", STEPS % (repr(go), steps))
        program = self.program_copy(s)
        # Autostart names another copy: isrun points it at this one.
        os.makedirs(os.path.join(s.env["XDG_CONFIG_HOME"], "autostart"))
        with open(os.path.join(s.env["XDG_CONFIG_HOME"], "autostart", "OrvDesk.desktop"),
                  "w") as f:
            f.write('[Desktop Entry]\nType=Application\nName=OrvDesk\nExec="/opt/old/orvdesk"\n')
        harness_program = harness.ORVDESK
        harness.ORVDESK = program
        try:
            s.start()
        finally:
            harness.ORVDESK = harness_program
        return s, program, go

    def test_after_an_upgrade_autostart_and_mark_name_the_installed_path(self):
        s, program, go = self.start("")
        # The package manager writes the new file beside the old one and renames it over: the
        # running program's file has no name any more.
        shutil.copy2(program, program + ".new")
        os.rename(program + ".new", program)
        self.assertTrue(os.readlink("/proc/%d/exe" % s.proc.pid).endswith(" (deleted)"))
        open(go, "w").close()
        r = s.wait_reports()[0]
        self.assertTrue(r["isrun"])
        self.assertEqual(self.autostart_exec(s), self.expected_exec(s, program))
        self.assertEqual(r["marked"], program + ",-1")

    def test_del_never_deletes_the_running_program_file(self):
        s, program, go = self.start("""
            external.OrvReg('path', r.marked);
            r.del = typeof external.OrvForm('del');
            r.after = external.OrvReg('path', '');
            r.exists = external.OrvFileExists(r.marked.split(',')[0], '');
        """)
        open(go, "w").close()
        r = s.wait_reports()[0]
        self.assertEqual(r["marked"], program + ",-1")
        self.assertEqual([r["del"], r["after"], r["exists"]], ["undefined", "", True])
        self.assertTrue(os.path.exists(program))
        self.assertEqual(self.autostart_exec(s), self.expected_exec(s, program))


if __name__ == "__main__":
    unittest.main()
