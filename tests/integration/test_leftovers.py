"""What a run of the real program leaves behind: nothing in the machine's root folder (whatever
the session bus address), and no private socket folder once it ended by a signal; a start
removes the folders that killed runs left."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ROOT_LEFTOVER, ShellTestCase, page, wait_for  # noqa: E402

CONFIGURED = page("window.orv = '400;300;0;0;0;0;clWhite;0;0'; report({loaded: 1});")


def socket_folders(s):
    return sorted(n for n in os.listdir(s.dir) if n.startswith("orvdesk-"))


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
        # Two more runs in the same runtime folder: the first removes the killed run's folder;
        # the second keeps the first's, which is in use.
        runs = []
        for _ in range(2):
            s = self.shell(CONFIGURED, start=False)
            s.env["XDG_RUNTIME_DIR"] = killed.dir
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


if __name__ == "__main__":
    unittest.main()
