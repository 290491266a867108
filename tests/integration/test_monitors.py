"""Two monitors on the test display (RandR monitors): the primary one, a laptop screen, lies
right of a larger monitor and not at the origin. Every place of the shell is on the primary
monitor in desktop coordinates, and a stored place on a monitor that is gone at the next start
is not applied."""

import ctypes
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Display, ShellTestCase, geometry, page, shell_window, wait_for  # noqa: E402

# Run in a process of its own: sets or deletes RandR monitors. Monitors belong to the client
# that made them unless it leaves its resources to the server when it ends.
MONITORS_SCRIPT = r"""
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
r = ctypes.CDLL("libXrandr.so.2")

class Monitor(ctypes.Structure):
    _fields_ = [("name", ctypes.c_ulong), ("primary", ctypes.c_int),
                ("automatic", ctypes.c_int), ("noutput", ctypes.c_int), ("x", ctypes.c_int),
                ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("mwidth", ctypes.c_int), ("mheight", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong))]

class Resources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong),
                ("ncrtc", ctypes.c_int), ("crtcs", ctypes.c_void_p), ("noutput", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong))]

x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSetCloseDownMode.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
r.XRRAllocateMonitor.restype = ctypes.POINTER(Monitor)
r.XRRAllocateMonitor.argtypes = [ctypes.c_void_p, ctypes.c_int]
r.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Monitor)]
r.XRRDeleteMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
r.XRRGetScreenResources.restype = ctypes.POINTER(Resources)
r.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
args = sys.argv[1:]
if args[0] == "delete":
    r.XRRDeleteMonitor(d, root, x.XInternAtom(d, args[1].encode(), 0))
else:
    # name x y width height primary(0/1) output(0/1): with the output, the monitor takes the
    # screen's only output and replaces the automatic monitor that covers the whole screen.
    name, left, top, width, height, primary, output = args
    m = r.XRRAllocateMonitor(d, 1 if output == "1" else 0)
    m.contents.name = x.XInternAtom(d, name.encode(), 0)
    m.contents.primary = int(primary)
    m.contents.x, m.contents.y = int(left), int(top)
    m.contents.width, m.contents.height = int(width), int(height)
    m.contents.mwidth, m.contents.mheight = int(width) // 4, int(height) // 4
    if output == "1":
        m.contents.outputs[0] = r.XRRGetScreenResources(d, root).contents.outputs[0]
    r.XRRSetMonitor(d, root, m)
x.XSetCloseDownMode(d, 1)  # RetainPermanent
x.XSync(d, 0)
"""

CONFIG = "800;500;200;100;-260;10;clWhite;0;0;300;600"


class TwoMonitorsTest(ShellTestCase):

    @classmethod
    def setUpClass(cls):
        cls.display = Display(screen="3286x1080x24")

    def monitors(self, env, *args):
        subprocess.run([sys.executable, "-c", MONITORS_SCRIPT] + [str(a) for a in args],
                       env=env, check=True)

    def listed(self, env):
        return subprocess.run(["xrandr", "--listmonitors"], env=env, capture_output=True,
                              text=True).stdout

    def test_places_on_a_primary_monitor_right_of_a_larger_one(self):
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
            report(r);
            external.OrvForm('quit');
          })();
        """), start=False)
        # A 1920x1080 monitor at the origin and the primary 1366x768 laptop screen right of
        # it, 312 pixels down.
        self.monitors(s.env, "left", 0, 0, 1920, 1080, 0, 0)
        self.monitors(s.env, "laptop", 1920, 312, 1366, 768, 1, 1)
        self.assertIn("*laptop 1366/341x768/192+1920+312", self.listed(s.env))
        s.start()
        r = s.wait_reports(1, timeout=60)[0]
        self.assertEqual(r["initial"], "2203,446,800,500")   # centred on the laptop screen
        self.assertEqual(r["small"], "2986,396,300,600")     # at its right edge
        self.assertEqual(r["min"], "3026,322,200,100")
        self.assertEqual(r["max"], "1920,312,1366,768")      # maximised on it
        self.assertEqual(r["normal"], "2203,446,800,500")
        s.proc.wait(30)
        s.log.close()

        # The large monitor is gone at the next start: its stored places are not applied.
        self.monitors(s.env, "delete", "left")
        self.assertNotIn("left", self.listed(s.env))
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
