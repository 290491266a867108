"""The window modes under the window managers people use (openbox, xfwm4, KWin, IceWM,
Metacity, i3, fluxbox), each with a top panel that reserves its strip and holds a tray: every mode lands
exactly on its geometry (computed from that desktop's work area), a hidden window comes back
exactly where its mode says (not maximised when it is not), the page reads the mode's geometry
while the window is hidden, and the toggle hot key works at once after a restore from the tray.
After the tray a pinned window is still kept above the others, the restore leaves it in front
with no request for attention, a maximised one comes back maximised, and the toggle hot key
never takes a hidden window for the one in front.
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Display, ShellTestCase, geometry, page, shell_window, wait_for  # noqa: E402
from window_managers import WINDOW_MANAGERS, WindowManager, available  # noqa: E402

# A plain X11 program that takes the focus (built beside orvdesk).
OTHER_PROGRAM = os.path.join(os.path.dirname(os.environ.get("ORVDESK_BIN", "orvdesk")),
                             "insert_target")


def half_even(value):
    return int(round(value))   # Python rounds halves to even, as the shell does


def expected_geometry(work_area):
    """Normal 800x500 centred on the screen; min 200x100 260 from the right edge, 10 below
    the work area's top; small 300x600 at the right edge, centred in the work area."""
    left, top, width, height = work_area
    return {
        "config": "800;500;200;100;-260;%d;clWhite;0;0;300;600" % (top + 10),
        "normal": "240,262,800,500",
        "min": "1020,%d,200,100" % (top + 10),
        "small": "980,%d,300,600" % (top + half_even((height - 600) / 2)),
        "max": "%d,%d,%d,%d" % work_area,
    }


# The pages' start: `whenConfigured` runs its function once the shell has configured the page.
CONFIGURED = """
var orv = '%(config)s';
function bounds() { return external.OrvSet('bounds', ''); }
function whenConfigured(fn) {
  if (bounds() === '%(normal)s') { fn(); return; }
  setTimeout(function () { whenConfigured(fn); }, 50);
}
"""

# Runs the steps once configured; the test tells the page to go on by writing files.
PAGE = CONFIGURED + """
whenConfigured(function () {
  var r = {step: 'modes'};
  r.initial = bounds();
  external.OrvForm('small'); r.small = bounds();
  external.OrvForm('min'); r.min = bounds();
  external.OrvForm('max'); r.max = bounds();
  external.OrvForm('normal'); r.normal = bounds();
  external.OrvForm('small'); r.smallAgain = bounds();
  external.OrvForm('normal'); r.normalAgain = bounds();
  r.set = external.OrvSet('bounds', '100,100,640,400'); r.afterSet = bounds();
  external.OrvForm('min'); r.minAgain = bounds();
  external.OrvForm('normal'); r.normalSet = bounds();
  // Maximised, back to normal, then hidden: the page reads the normal geometry.
  external.OrvForm('max');
  external.OrvForm('normal');
  external.OrvForm('notify');
  r.hidden = bounds();
  report(r);
  when('phase2', function () {
    // Hidden while maximised, back to normal while hidden, then shown by pin.
    var q = {step: 'pin'};
    external.OrvForm('max');
    external.OrvForm('notify');
    external.OrvForm('normal');
    q.hidden = bounds();
    external.OrvForm('pin');
    q.shown = bounds();
    report(q);
  });
});
"""

# Pinned, hidden to the tray and brought back by the test; then unpinned, maximised, in front
# and hidden again, for the toggle hot key.
TRAY_PAGE = CONFIGURED + """
whenConfigured(function () {
  external.OrvForm('pin');
  report({step: 'pinned'});
  when('hide', function () {
    external.OrvForm('notify');
    report({step: 'hidden'});
    when('hideMax', function () {
      external.OrvForm('unpin');
      external.OrvForm('max');
      external.OrvForm('focus');
      external.OrvForm('notify');
      report({step: 'hiddenMax'});
    });
  });
});
"""


def x(*args, env):
    return subprocess.run(list(args), env=env, capture_output=True, text=True,
                          check=True).stdout


class WindowManagerCase(ShellTestCase):
    wm_name = None

    @classmethod
    def setUpClass(cls):
        cls.wm = WindowManager(cls.wm_name)
        cls.display = Display(window_manager=cls.wm)

    def maximised(self, s, wid):
        return "MAXIMIZED" in x("xprop", "-id", wid, "_NET_WM_STATE", env=s.env)

    def active(self, s):
        # "window id # 0x400001" (xfwm4 adds ", 0x0")
        out = x("xprop", "-root", "_NET_ACTIVE_WINDOW", env=s.env).partition("#")[2]
        first = out.split(",")[0].strip()
        return int(first, 16) if first.startswith("0x") else 0

    def state(self, s, wid):
        return x("xprop", "-id", wid, "_NET_WM_STATE", env=s.env)

    def offers_keep_above(self, s):
        return "_NET_WM_STATE_ABOVE" in x("xprop", "-root", "_NET_SUPPORTED", env=s.env)

    def click_tray_icon(self, s):
        # The only visible window of the program while the shell is hidden: the tray icon.
        icon = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "OrvDesk"], env=s.env,
            capture_output=True, text=True).stdout.split(), 10, what="the tray icon")[0]
        left, top, width, height = [int(v) for v in geometry(s, icon)[0].split(",")]
        x("xdotool", "mousemove", str(left + width // 2), str(top + height // 2), "click", "1",
          env=s.env)

    def test_modes_hiding_and_the_toggle_hot_key(self):
        want = expected_geometry(self.wm.work_area())
        s = self.shell(page(PAGE % want))
        r = s.wait_reports(1, timeout=60)[0]
        for key, mode in [("initial", "normal"), ("small", "small"), ("min", "min"),
                          ("max", "max"), ("normal", "normal"), ("smallAgain", "small"),
                          ("normalAgain", "normal")]:
            self.assertEqual(r[key], want[mode], key)
        self.assertIs(r["set"], True)
        self.assertEqual(r["afterSet"], "100,100,640,400")
        self.assertEqual(r["minAgain"], want["min"])
        self.assertEqual(r["normalSet"], "100,100,640,400")
        self.assertEqual(r["hidden"], "100,100,640,400")

        # Shown from the tray: exactly the normal geometry, not maximised.
        wid = shell_window(s)
        wait_for(lambda: geometry(s, wid)[1] == "IsUnMapped", 10, what="the hidden shell")
        self.click_tray_icon(s)
        wait_for(lambda: geometry(s, wid)[1] == "IsViewable", 10, what="the shell shown")
        wait_for(lambda: geometry(s, wid)[0] == "100,100,640,400", 10, what="normal geometry")
        self.assertFalse(self.maximised(s, wid))

        # Another program in front: the first toggle hot key brings the shell to the front.
        other = subprocess.Popen([OTHER_PROGRAM, "--log", os.path.join(s.dir, "other.log"),
                                  "--class", "OtherProgram", "--title", "another program"],
                                 env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        other_wid = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "OtherProgram"], env=s.env,
            capture_output=True, text=True).stdout.split(), 10, what="the other program")[0]
        x("xdotool", "windowactivate", "--sync", other_wid, env=s.env)
        wait_for(lambda: self.active(s) == int(other_wid), 10, what="the other program active")
        x("xdotool", "key", "alt+q", env=s.env)
        wait_for(lambda: self.active(s) == int(wid), 10, what="the shell in front")

        # Hidden while maximised, normal while hidden, then pin: the normal geometry.
        s.write("phase2", "")
        q = s.wait_reports(1, where=lambda r: r.get("step") == "pin", timeout=30)[0]
        self.assertEqual(q["hidden"], "100,100,640,400")
        self.assertEqual(q["shown"], "100,100,640,400")
        wait_for(lambda: geometry(s, wid) == ("100,100,640,400", "IsViewable"), 10,
                 what="shown at the normal geometry")
        self.assertFalse(self.maximised(s, wid))

    def test_pinned_and_maximised_through_the_tray(self):
        want = expected_geometry(self.wm.work_area())
        s = self.shell(page(TRAY_PAGE % want))
        s.wait_reports(1, where=lambda r: r.get("step") == "pinned", timeout=60)
        wid = shell_window(s)
        above = self.offers_keep_above(s)
        if above:
            wait_for(lambda: "_NET_WM_STATE_ABOVE" in self.state(s, wid), 10, what="pinned")

        # Hidden to the tray and brought back by its icon: in front, asking for no attention,
        # and still above the others.
        s.write("hide", "")
        s.wait_reports(1, where=lambda r: r.get("step") == "hidden", timeout=30)
        wait_for(lambda: geometry(s, wid)[1] == "IsUnMapped", 10, what="the hidden shell")
        self.click_tray_icon(s)
        wait_for(lambda: geometry(s, wid)[1] == "IsViewable", 10, what="the shell shown")
        wait_for(lambda: self.active(s) == int(wid), 10, what="the shell in front")
        wait_for(lambda: "DEMANDS_ATTENTION" not in self.state(s, wid), 10,
                 what="no request for attention")
        if above:
            wait_for(lambda: "_NET_WM_STATE_ABOVE" in self.state(s, wid), 10,
                     what="still pinned after the tray")

        # Unpinned, maximised, in front, hidden: the toggle hot key finds it not in front and
        # leaves its mode (it would go to min if it took the hidden window for the one in
        # front, and the tray's restore would then bring it back in normal mode).
        s.write("hideMax", "")
        s.wait_reports(1, where=lambda r: r.get("step") == "hiddenMax", timeout=30)
        wait_for(lambda: geometry(s, wid)[1] == "IsUnMapped", 10, what="the hidden shell")
        x("xdotool", "key", "alt+q", env=s.env)
        self.click_tray_icon(s)
        wait_for(lambda: geometry(s, wid) == (want["max"], "IsViewable"), 10,
                 what="the shell shown maximised")
        if above:
            self.assertNotIn("_NET_WM_STATE_ABOVE", self.state(s, wid))


for _name in WINDOW_MANAGERS:
    _case = type("%sTest" % _name.replace("_", " ").title().replace(" ", ""), (WindowManagerCase,),
                 {"wm_name": _name})
    if not available(_name):
        _case = unittest.skip("%s is not installed" % _name)(_case)
    globals()[_case.__name__] = _case
del WindowManagerCase, _case, _name

if __name__ == "__main__":
    unittest.main()
