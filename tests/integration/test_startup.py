"""Start-up and close of the real program: the fallback over the three servers, the network
failure box with its purge, the stored start URL, the start panel's progress row, and the
page's OrvClose at close."""

import json
import os
import shutil
import struct
import subprocess
import sys
import threading
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ORVDESK, ShellTestCase, geometry, page, shell_window, stop,  # noqa: E402
                     wait_for)

# Screen 1280x1024: normal 800x500 centred at 240,262.
CONFIG = "800;500;200;100;-260;10;clWhite;0;0;300;600"
CONFIGURED_BOUNDS = "240,262,800,500"

# Each load reports its server (by port), its address and the cookie it arrived with, then
# sets the cookie; `orv` is published only by the servers whose ports are in `CONFIG_PORTS`.
LOADING = """
var CONFIG_PORTS = %s;
var seen = {port: location.port, href: location.href, cookie: document.cookie};
document.cookie = 'seen=1; max-age=3600';
if (CONFIG_PORTS.indexOf(location.port) >= 0) window.orv = '%s';
report(seen);
function whenConfigured(fn) {
  if (CONFIG_PORTS.indexOf(location.port) < 0) return;
  if (external.OrvSet('bounds', '') === '%s') { fn(); return; }
  setTimeout(function () { whenConfigured(fn); }, 50);
}
window.OrvClose = function () { report({closing: location.port}); };
whenConfigured(function () { report({configured: location.port}); %s });
"""


def loading_page(config_ports, steps=""):
    return page(LOADING % (json.dumps([str(p) for p in config_ports]), CONFIG,
                           CONFIGURED_BOUNDS, steps))


def failure_box(s):
    """The X id of the network failure box, once shown (its caption in English, or in Chinese
    in a Chinese locale)."""
    def find():
        out = subprocess.run(["xdotool", "search", "--name", "^(Network failure|网络故障)$"],
                             env=s.env,
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    return wait_for(find, 60, what="the network failure box")


def answer_box(s, wid, key):
    # Typed through the X server (the toolkit ignores synthetic key events).
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=s.env, check=True)
    subprocess.run(["xdotool", "key", key], env=s.env, check=True)


def loads(s):
    return [r for r in s.reports() if "port" in r]


class FallbackTest(ShellTestCase):

    def test_pages_without_configuration_move_on_to_the_next_server(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", loading_page([s.ports[2]]))
        s.start()
        s.wait_reports(where=lambda r: "configured" in r)
        self.assertEqual([r["port"] for r in loads(s)], [str(p) for p in s.ports])
        # The start path with the time, added once to every server.
        for r, server in zip(loads(s), s.servers):
            self.assertTrue(r["href"].startswith(server + "/apps/desk/index.html?t="), r)
            self.assertEqual(r["href"].count("?t="), 1)

    def test_all_servers_failing_ask_after_one_purge_and_cancel_ends_without_offset(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", loading_page([]))
        s.start()
        box = failure_box(s)
        first = loads(s)
        ports = [str(p) for p in s.ports]
        self.assertEqual([r["port"] for r in first], ports + ports)
        # The purge (cookies included) lies between the two passes, and only there.
        self.assertEqual([r["cookie"] for r in first],
                         ["", "seen=1", "seen=1", "", "seen=1", "seen=1"])

        answer_box(s, box, "Return")  # Retry
        wait_for(lambda: len(loads(s)) >= 12, 60, what="the second round")
        box = failure_box(s)
        again = loads(s)[6:]
        self.assertEqual([r["port"] for r in again], ports + ports)
        self.assertEqual([r["cookie"] for r in again],
                         ["seen=1", "seen=1", "seen=1", "", "seen=1", "seen=1"])

        answer_box(s, box, "Escape")  # anything but Retry
        self.assertEqual(s.proc.wait(30), 0)
        self.assertEqual(len(loads(s)), 12)
        self.assertEqual(stored(s, "offset"), "")

    def test_stored_start_url_replaces_only_the_first_load(self):
        cases = [
            # (stored URL, servers expected to load, in order)
            ("server 2 with a query", lambda s: s.url("/apps/desk/index.html?from=stored", 2),
             lambda s: [(s.ports[2], "?from=stored"), (s.ports[1], "?t=")]),
            ("a server that is down", lambda s: "http://127.0.0.1:9/apps/desk/index.html",
             lambda s: [(s.ports[1], "?t=")]),
        ]
        for name, url, expected in cases:
            with self.subTest(name):
                s = self.shell(start=False)
                s.write("apps/desk/index.html", loading_page([s.ports[1]]))
                seed = subprocess.run([ORVDESK, "--call", "OrvReg", "urlHttp", url(s)],
                                      env=s.env, capture_output=True, text=True)
                self.assertEqual(seed.returncode, 0, seed.stderr)
                s.start()
                s.wait_reports(where=lambda r: "configured" in r)
                got = [(int(r["port"]), r["href"]) for r in loads(s)]
                want = expected(s)
                self.assertEqual([p for p, _ in got], [p for p, _ in want])
                for (_, href), (_, part) in zip(got, want):
                    self.assertIn(part, href)


def stored(s, name):
    """A value of the program's settings, read through the program itself."""
    out = subprocess.run([ORVDESK, "--call", "OrvReg", name, ""], env=s.env, capture_output=True,
                         text=True)
    return out.stdout.strip().strip('"')


class StartPanelTest(ShellTestCase):

    def test_unconfigured_window_is_centred_and_its_close_button_ends_without_offset(self):
        # The first page keeps loading (a slow picture), so the shell stays unconfigured.
        s = self.shell(page(
            "report({loading: true});",
            "<img src='/_t/slow?n=200000&chunk=100&delay_ms=500'>"))
        s.wait_reports(where=lambda r: "loading" in r)
        wid = shell_window(s)
        # 1280x1024: (1280 - 667) / 2 = 306.5 rounds to the even 306.
        wait_for(lambda: geometry(s, wid) == ("306,401,667,222", "IsViewable"), 20,
                 what="the centred start window")
        subprocess.run(["xdotool", "mousemove", "--window", wid, "652", "16", "click", "1"],
                       env=s.env, check=True)
        self.assertEqual(s.proc.wait(30), 0)
        self.assertEqual(stored(s, "offset"), "")


def rgba_png(width, height):
    """A PNG whose left half is opaque red and right half fully transparent."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = b"".join(b"\xff\x00\x00\xff" if x < width // 2 else b"\x00\x00\x00\x00"
                   for x in range(width))
    raw = b"".join(b"\x00" + row for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def splash_windows(s):
    return subprocess.run(["xdotool", "search", "--name", "OrvDesk splash"], env=s.env,
                          capture_output=True, text=True).stdout.split()


# Server 0's page holds its load for a few seconds (a slow picture) and has no configuration;
# server 1's page configures the shell.
SLOW_FIRST = "<img src='/_t/slow?n=2000&chunk=100&delay_ms=300'>"


class SplashTest(ShellTestCase):

    def start_with_flash(self, content):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", loading_page([s.ports[1]]).replace(
            "</body>", "<script>if (location.port == '%d') document.write(\"%s\");</script>"
            "</body>" % (s.ports[0], SLOW_FIRST)))
        flash = os.path.join(s.home, "flash.png")
        if content is not None:
            with open(flash, "wb") as f:
                f.write(content)
        seed = subprocess.run([ORVDESK, "--call", "OrvReg", "PngFlash", flash], env=s.env,
                              capture_output=True, text=True)
        self.assertEqual(seed.returncode, 0, seed.stderr)
        s.start()
        s.wait_reports(where=lambda r: r.get("port") == str(s.ports[0]))
        return s

    def test_splash_shows_centred_until_the_configuration(self):
        s = self.start_with_flash(rgba_png(100, 60))
        splash = wait_for(lambda: splash_windows(s), 20, what="the splash")[0]
        # (1280 - 100) / 2, (1024 - 60) / 2; the main window waits unshown.
        self.assertEqual(geometry(s, splash), ("590,482,100,60", "IsViewable"))
        # No compositor on this display: the opaque left half is the window's shape.
        shape = subprocess.run(["xwininfo", "-shape", "-id", splash], env=s.env,
                               capture_output=True, text=True, check=True).stdout
        self.assertIn("Window shape extents:  50x60+0+0", shape)
        shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^OrvDesk$"],
                               env=s.env, capture_output=True, text=True).stdout.split()
        self.assertEqual(shown, [])
        s.wait_reports(where=lambda r: "configured" in r, timeout=60)
        wait_for(lambda: not splash_windows(s), 20, what="the splash to go")
        self.assertEqual(geometry(s, shell_window(s)), (CONFIGURED_BOUNDS, "IsViewable"))

    def test_no_splash_for_a_file_that_is_missing_or_no_picture(self):
        for name, content in [("missing", None), ("not a picture", b"not a picture")]:
            with self.subTest(name):
                s = self.start_with_flash(content)
                wid = shell_window(s)
                wait_for(lambda: geometry(s, wid) == ("306,401,667,222", "IsViewable"), 20,
                         what="the centred start window")
                self.assertEqual(splash_windows(s), [])
                s.wait_reports(where=lambda r: "configured" in r, timeout=60)
                s.close()  # the next case looks for its own window


# The progress row is read as a screen reader reads it: through the toolkit's accessibility
# bridge, on a session bus of the test's own. The listener runs with the system's Python (it has
# the AT-SPI bindings) and prints the number of squares each time the row's text changes.
SYSTEM_PYTHON = "/usr/bin/python3"
ROW_LISTENER = """
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def changed(event):
    name = event.source.get_name() if event.source is not None else None
    if name and set(name) == {"\u25aa"}:
        print(len(name), flush=True)

listener = Atspi.EventListener.new(changed)
listener.register("object:property-change:accessible-name")
print("listening", flush=True)
Atspi.event_main()
"""


def atspi_available():
    if shutil.which("dbus-daemon") is None or not os.path.exists(SYSTEM_PYTHON):
        return False
    probe = subprocess.run([SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Atspi', '2.0')"],
                           capture_output=True)
    return probe.returncode == 0


def steps(lengths):
    """The changes of the row that are not one more square: (before, after) pairs."""
    return [(a, b) for a, b in zip(lengths, lengths[1:]) if b != a + 1]


def grown_after_first_step(lengths):
    """Whether the row has changed other than by one square and grown twice since."""
    jumps = [i for i in range(1, len(lengths)) if lengths[i] != lengths[i - 1] + 1]
    return bool(jumps) and len(lengths) > jumps[0] + 2


@unittest.skipUnless(atspi_available(), "needs dbus-daemon and the system's AT-SPI bindings")
class ProgressRowTest(ShellTestCase):

    def shell_with_row_listener(self, s):
        """Starts the shell with its accessibility bridge; returns the row lengths as they come."""
        s.env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus()
        s.env.pop("NO_AT_BRIDGE", None)
        listener = subprocess.Popen([SYSTEM_PYTHON, "-c", ROW_LISTENER], env=s.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        lengths = []

        def read():
            for line in listener.stdout:
                lengths.append(int(line))
        reader = threading.Thread(target=read, daemon=True)

        def stop_listener():
            stop_process(listener, reader)
        self.addCleanup(stop_listener)
        self.assertEqual(listener.stdout.readline().strip(), "listening")
        reader.start()
        self.addCleanup(s.close)  # the shell ends before its bus
        s.start()
        return lengths

    def test_row_gains_a_square_per_notification_and_starts_again_instead_of_60(self):
        # A page that keeps loading for minutes: the shell stays at the start panel.
        s = self.shell(start=False)
        s.write("apps/desk/index.html", "<!doctype html><html><body>loading"
                "<img src='/_t/slow?n=2000000&chunk=100&delay_ms=10'></body></html>")
        lengths = self.shell_with_row_listener(s)
        # The engine reports progress a few times a second: 59 squares take half a minute.
        try:
            wait_for(lambda: grown_after_first_step(lengths), 150, interval=0.2,
                     what="the row to start again")
        except AssertionError as e:
            raise AssertionError("%s; the row's lengths: %s" % (e, lengths)) from None
        s.check_running()
        seen = list(lengths)
        self.assertEqual(steps(seen), [(59, 1)], seen)

    def test_row_starts_again_at_one_square_at_the_purge(self):
        # No page configures the shell; server 0's page loads for a few seconds, long enough
        # for the accessibility bridge to be listened to before the first pass ends.
        s = self.shell(start=False)
        s.write("apps/desk/index.html", loading_page([]).replace(
            "</body>", "<script>if (location.port == '%d') document.write(\"%s\");</script>"
            "</body>" % (s.ports[0], "<img src='/_t/slow?n=1000&chunk=100&delay_ms=300'>")))
        lengths = self.shell_with_row_listener(s)
        # Server 0 again: the first pass has failed and the purge lies behind.
        s.wait_reports(2, timeout=60, where=lambda r: r.get("port") == str(s.ports[0]))
        wait_for(lambda: grown_after_first_step(lengths), 30, what="the row after the purge")
        seen = list(lengths)
        [(before, after)] = steps(seen)
        self.assertEqual(after, 1, seen)
        self.assertLess(before, 59, seen)


def stop_process(p, reader=None):
    """Ends a helper process; its output is closed once `reader` has read it to the end."""
    stop(p)
    if reader is not None and reader.is_alive():
        reader.join(10)
    p.stdout.close()


class CloseTest(ShellTestCase):

    def test_close_calls_the_pages_orvclose_before_storing_the_geometry(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", loading_page(
            [s.ports[0]], "external.OrvForm('quit');"))
        s.start()
        self.assertEqual(s.proc.wait(60), 0)
        self.assertIn({"closing": str(s.ports[0])}, s.reports())
        self.assertEqual(stored(s, "offset"), "240,262,1020,10,980,212,800,500,300,600")


if __name__ == "__main__":
    unittest.main()
