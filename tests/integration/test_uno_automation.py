"""The automation server "Excel.Application" against the real office suite, once per office
interface installed here (the plain X11 one, GTK 3, KDE's; SAL_USE_VCLPLUGIN).

Runs the export benchmark's check (bench/export_bench.cpp, `--check`): it walks the member
table (new and existing workbooks, inserted rows, paste from a clipboard owned by the checking
process, the save formats, unknown members, printing without a printer, quit, release with
and without showing, a killed office, two offices at once) and reports each case.
"""

import os
import subprocess
import tempfile
import time
import unittest

import harness

CHECK = os.path.join(os.path.dirname(harness.ORVDESK), "bench", "orv_export_bench")


@unittest.skipUnless(os.path.exists(CHECK), "orv_export_bench is not built")
class UnoAutomationTest(unittest.TestCase):
    def test_member_table_against_the_office(self):
        interfaces = harness.office_interfaces()
        self.assertTrue(interfaces, "no office interface is installed")
        for interface in interfaces:
            with self.subTest(interface):
                display = harness.Display()
                started = time.time()
                try:
                    with tempfile.TemporaryDirectory() as home:
                        env = dict(os.environ, DISPLAY=display.name, HOME=home, TMPDIR=home,
                                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                                   SAL_USE_VCLPLUGIN=interface, NO_AT_BRIDGE="1",
                                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
                        run = subprocess.run([CHECK, "--check"], env=env, capture_output=True,
                                             text=True, timeout=600)
                        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                        self.assertIn("0 failed", run.stdout)
                finally:
                    display.close()
                    # The check kills offices (and leaves shown ones to be ended here).
                    harness.remove_dead_office_pipes(started)


if __name__ == "__main__":
    unittest.main()
