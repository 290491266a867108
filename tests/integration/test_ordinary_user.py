"""The real program as an ordinary user runs it (the other tests run as root on the test
machines): start-up, page calls and the window, with a stale session bus address, with none at
all and with a live session bus of the user's own; nothing left in "/" either way."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ShellTestCase, geometry, ordinary_user, page, shell_window,  # noqa: E402
                     wait_for)

# Screen 1280x1024: normal 800x500 centred at 240,262; small 300x600 at the right edge.
STEPS = page("""
var orv = '800;500;200;100;-260;10;clWhite;0;0;300;600';
function bounds() { return external.OrvSet('bounds', ''); }
(function whenConfigured() {
  if (bounds() !== '240,262,800,500') { setTimeout(whenConfigured, 50); return; }
  var r = {};
  r.stored = external.OrvReg('greeting', 'hello');
  r.read = external.OrvReg('greeting', '');
  r.written = external.OrvWriteFile2('note.txt', 'a note');
  r.note = external.OrvReadFile2('note.txt');
  external.OrvForm('small');
  r.small = bounds();
  report(r);
})();
""")


class OrdinaryUserTest(ShellTestCase):

    def setUp(self):
        self.user = ordinary_user()
        if self.user is None:
            self.skipTest("no ordinary user to run as (not root, and none can be made)")

    def test_start_page_calls_and_window_with_and_without_a_session_bus(self):
        for bus in ("stale", "none", "live"):
            with self.subTest(bus=bus):
                s = self.shell(STEPS, start=False, user=self.user)
                if bus == "none":
                    del s.env["DBUS_SESSION_BUS_ADDRESS"]
                elif bus == "live":
                    s.env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus(self.user)
                s.start()
                r = s.wait_reports(timeout=60)[-1]
                self.assertEqual(r, {"stored": True, "read": "hello", "written": True,
                                     "note": "a note", "small": "980,212,300,600"})
                with open("/proc/%d/status" % s.proc.pid) as f:
                    uid = [line.split()[1] for line in f if line.startswith("Uid:")][0]
                self.assertEqual(int(uid), self.user[0])
                wid = shell_window(s)
                wait_for(lambda: geometry(s, wid) == ("980,212,300,600", "IsViewable"), 10,
                         what="the small window")
                stat = os.stat(os.path.join(s.data_dir, "note.txt"))
                self.assertEqual((stat.st_uid, stat.st_gid), self.user)
                # The harness fails the close if "/" or the socket folder was left.
                s.close()


if __name__ == "__main__":
    unittest.main()
