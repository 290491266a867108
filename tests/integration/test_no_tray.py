"""A desktop without a notification area (no XEmbed tray, no StatusNotifierItem host): `notify`
takes the window off the screen where it stays reachable (minimised under openbox; hidden under
i3, which does not minimise windows), and the toggle hot key brings it back; once a tray
appears, `notify` hides to the tray again."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Display, ShellTestCase, geometry, page, start_trayer, wait_for  # noqa: E402
from window_managers import WindowManager, available  # noqa: E402

PAGE = """
var orv = '800;500;200;100;-260;10;clWhite;0;0;300;600';
function bounds() { return external.OrvSet('bounds', ''); }
(function whenConfigured() {
  if (bounds() !== '240,262,800,500') { setTimeout(whenConfigured, 50); return; }
  external.OrvForm('min');
  external.OrvForm('notify');
  report({step: 'minimised', bounds: bounds()});
  when('again', function () {
    external.OrvForm('notify');
    report({step: 'hidden', bounds: bounds()});
  });
})();
"""


def x(*args, env):
    return subprocess.run(list(args), env=env, capture_output=True, text=True,
                          check=True).stdout


class NoTrayTest(ShellTestCase):
    # The window manager (None: the harness's openbox) and whether it minimises windows.
    wm_name = None
    minimises = True

    @classmethod
    def setUpClass(cls):
        if cls.wm_name is None:
            cls.display = Display()
        else:
            cls.display = Display(window_manager=WindowManager(cls.wm_name, panel=False))

    def wm_state(self, s, wid):
        return x("xprop", "-id", wid, "WM_STATE", env=s.env)

    def test_notify_leaves_the_screen_until_a_tray_appears(self):
        s = self.shell(page(PAGE))
        r = s.wait_reports(1, timeout=60)[0]
        self.assertEqual(r["bounds"], "1020,10,200,100")
        # The shell's window, not the tray icon's unshown one of the same name.
        wid = [w for w in x("xdotool", "search", "--name", "^OrvDesk$", env=s.env).split()
               if geometry(s, w)[0].endswith(",200,100")][0]
        if self.minimises:
            # Minimised (iconic), not withdrawn: the task list still shows it.
            wait_for(lambda: "Iconic" in self.wm_state(s, wid), 10, what="the minimised shell")
            self.assertIn("_NET_WM_STATE_HIDDEN",
                          x("xprop", "-id", wid, "_NET_WM_STATE", env=s.env))
        else:
            # The window manager ignored the request to minimise: hidden all the same.
            wait_for(lambda: geometry(s, wid)[1] == "IsUnMapped", 10, what="the hidden shell")
            self.assertNotIn("Iconic", self.wm_state(s, wid))
        # The toggle hot key brings it back in front, left min mode for normal mode.
        x("xdotool", "key", "alt+q", env=s.env)
        wait_for(lambda: geometry(s, wid) == ("240,262,800,500", "IsViewable"), 10,
                 what="the shell restored in normal mode")
        wait_for(lambda: x("xprop", "-root", "_NET_ACTIVE_WINDOW", env=s.env)
                 .partition("#")[2].split(",")[0].strip() == hex(int(wid)), 10,
                 what="the shell in front")

        # A tray appears: notify hides to it.
        start_trayer(self, s)
        s.write("again", "")
        r = s.wait_reports(1, where=lambda r: r.get("step") == "hidden", timeout=30)[0]
        self.assertEqual(r["bounds"], "240,262,800,500")
        wait_for(lambda: geometry(s, wid)[1] == "IsUnMapped", 10, what="the hidden shell")
        self.assertNotIn("Iconic", self.wm_state(s, wid))


@unittest.skipUnless(available("i3"), "i3 is not installed")
class NoTrayI3Test(NoTrayTest):
    wm_name = "i3"
    minimises = False


if __name__ == "__main__":
    unittest.main()
