"""Two monitors on the test display, each a RandR output of the X server's dummy video driver
(as GDK and window managers see real screens): the primary one, a laptop screen, lies right of
a larger monitor and not at the origin. Every place of the shell is on the primary monitor in
desktop coordinates, a stored place on the other monitor is applied at the next start, and one
that lies on no monitor at the next start is not."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ShellTestCase, geometry, page, shell_window, stop, wait_for  # noqa: E402

# An X server on the dummy video driver: sixteen outputs (DUMMY0 ... DUMMY15), the first one
# connected; the test gives them modes and places with xrandr.
XORG_CONF = """
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3286 1080
  EndSubSection
EndSection
"""

# 1366x768 at 60 Hz (cvt).
LAPTOP_MODE = ["1366x768", "85.25", "1366", "1440", "1576", "1784", "768", "771", "781", "798",
               "-hsync", "+vsync"]


class DummyDisplay:
    """Xorg with the dummy video driver and openbox, for the tests of a class; its own config,
    log and keymap folders in a temporary folder. Starting Xorg needs root here (or a wrapper
    that lets the user start it): elsewhere the tests are skipped."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="orvxorg-")
        self.wm = None
        self.xorg = None
        conf = os.path.join(self.dir, "xorg.conf")
        with open(conf, "w") as f:
            f.write(XORG_CONF)
        os.makedirs(os.path.join(self.dir, "conf.d"))
        if shutil.which("Xorg") is None or not os.path.exists(
                "/usr/lib/xorg/modules/drivers/dummy_drv.so"):
            self.close()
            raise unittest.SkipTest("Xorg with the dummy video driver is not installed")
        self.xorg = subprocess.Popen(
            ["Xorg", "-noreset", "-nolisten", "tcp", "-config", conf, "-configdir",
             os.path.join(self.dir, "conf.d"), "-logfile", os.path.join(self.dir, "Xorg.log"),
             "-displayfd", "1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number = self.xorg.stdout.readline().decode().strip()
        if not number:
            self.close()
            raise unittest.SkipTest("Xorg with the dummy driver cannot be started by this user")
        self.name = ":" + number
        env = dict(os.environ, DISPLAY=self.name, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
        self.env = env
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and "window id" not in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
                text=True).stdout:
            time.sleep(0.02)

    def close(self):
        for p in (self.wm, self.xorg):
            if p is not None:
                stop(p, 5)
        if self.xorg is not None:
            self.xorg.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


CONFIG = "800;500;200;100;-260;10;clWhite;0;0;300;600"

# Reports the initial place and the small one, then ends the program.
RESTART_PAGE = "var orv = '%s';" % CONFIG + """
  function bounds() { return external.OrvSet('bounds', ''); }
  (function whenConfigured() {
    var b = bounds();
    if (b.split(',')[2] !== '800') { setTimeout(whenConfigured, 50); return; }
    var r = {run: %d, initial: b};
    external.OrvForm('small'); r.small = bounds();
    report(r);
    external.OrvForm('quit');
  })();
"""


class TwoMonitorsTest(ShellTestCase):

    @classmethod
    def setUpClass(cls):
        cls.display = DummyDisplay()

    def xrandr(self, *args):
        return subprocess.run(["xrandr"] + [str(a) for a in args], env=self.display.env,
                              capture_output=True, text=True, check=True).stdout

    def restart(self, s, run):
        s.write("apps/desk/index.html", page(RESTART_PAGE % run))
        s.start()
        r = s.wait_reports(1, where=lambda r: r.get("run") == run, timeout=60)[0]
        s.proc.wait(30)
        return r

    def test_places_on_a_primary_monitor_right_of_a_larger_one(self):
        # A 1920x1080 monitor at the origin and the primary 1366x768 laptop screen right of
        # it, 312 pixels down: two outputs of the X server.
        self.xrandr("--newmode", *LAPTOP_MODE)
        self.xrandr("--addmode", "DUMMY1", "1366x768")
        self.xrandr("--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0",
                    "--output", "DUMMY1", "--mode", "1366x768", "--pos", "1920x312",
                    "--primary")
        listed = self.xrandr("--listmonitors")
        self.assertIn("*DUMMY1 1366/", listed)
        self.assertIn("+1920+312", listed)
        self.assertIn("DUMMY0 1920/", listed)

        s = self.shell(page("var orv = '%s';" % CONFIG + """
          function bounds() { return external.OrvSet('bounds', ''); }
          (function whenConfigured() {
            if (bounds() !== '2203,446,800,500') { setTimeout(whenConfigured, 50); return; }
            var r = {};
            r.initial = bounds();
            external.OrvForm('small'); r.small = bounds();
            external.OrvForm('min'); r.min = bounds();
            external.OrvForm('max'); r.max = bounds();
            external.OrvForm('normal'); r.normal = bounds();
            external.OrvSet('bounds', '300,200,800,500');    // on the large monitor
            external.OrvForm('small');
            external.OrvSet('bounds', '1500,100,300,600');   // on the large monitor too
            r.onLarge = bounds();
            report(r);
            external.OrvForm('quit');
          })();
        """))
        r = s.wait_reports(1, timeout=60)[0]
        self.assertEqual(r["initial"], "2203,446,800,500")   # centred on the laptop screen
        self.assertEqual(r["small"], "2986,396,300,600")     # at its right edge
        self.assertEqual(r["min"], "3026,322,200,100")
        self.assertEqual(r["max"], "1920,312,1366,768")      # maximised on it
        self.assertEqual(r["normal"], "2203,446,800,500")
        self.assertEqual(r["onLarge"], "1500,100,300,600")
        s.proc.wait(30)

        # Both monitors still there at the next start: the places on the large one are used.
        r = self.restart(s, 2)
        self.assertEqual(r["initial"], "300,200,800,500")
        self.assertEqual(r["small"], "1500,100,300,600")

        # The large monitor has gone at the next start (a small one at the origin in its
        # place: xrandr keeps a monitor at the desktop's top left corner), and the stored places
        # on it lie on no monitor: they are not applied.
        self.xrandr("--output", "DUMMY0", "--mode", "640x480", "--pos", "0x0",
                    "--output", "DUMMY1", "--mode", "1366x768", "--pos", "1920x312")
        listed = self.xrandr("--listmonitors")
        self.assertIn("DUMMY0 640/", listed)
        self.assertIn("+1920+312", listed)
        s.write("apps/desk/index.html", page("var orv = '%s';" % CONFIG + """
          function bounds() { return external.OrvSet('bounds', ''); }
          (function whenConfigured() {
            var b = bounds();
            if (b.split(',')[2] !== '800') { setTimeout(whenConfigured, 50); return; }
            var r = {again: true, initial: b};
            external.OrvForm('small'); r.small = bounds();
            report(r);
          })();
        """))
        s.start()
        r = s.wait_reports(1, where=lambda r: r.get("again"), timeout=60)[0]
        self.assertEqual(r["initial"], "2203,446,800,500")
        self.assertEqual(r["small"], "2986,396,300,600")
        wid = shell_window(s)
        wait_for(lambda: geometry(s, wid)[0] == "2986,396,300,600", 10, what="the X server")


if __name__ == "__main__":
    unittest.main()
