"""Faults around the page's calls in the real window: downloads that fail, stall, run to
gigabytes or fill the disk; a web process killed inside a call; and pages that try to hand
window.external on or to smuggle script through names that come back to them."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))

from harness import (ShellTestCase, geometry, memory_kb, page, screen_row, shell_window,  # noqa: E402
                     wait_for)
from orv_test_server import iter_pattern, pattern_bytes  # noqa: E402
from test_bridge import NAVIGATE_WHEN_CONFIGURED  # noqa: E402

# Sends its first 1000 bytes, then nothing for an hour (the server drops it when it stops).
STALL = "/_t/slow?n=10000000&chunk=1000&delay_ms=3600000"

# The page functions the progress downloads report to; `seen` collects the reports.
PROGRESS = """
var seen = [];
function onBegin(n) { seen.push(['begin', n]); }
function onWork(n) { seen.push(['work', n]); }
function onEnd(p) { seen.push(['end', p]); }
"""


def js(value):
    """A value as a script literal that is safe inside an inline script ("<" escaped)."""
    return json.dumps(value).replace("<", "\\u003c")




def screen_pixel(display, x, y):
    """The pixel value (0xRRGGBB on the 24-bit test display) shown at a point of the screen."""
    return screen_row(display, x, y, 1)[0]


def files_in(folder):
    """Every file name in the folder, hidden ones (the temporary files) included."""
    return sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))


def web_processes(s):
    return [pid for pid, comm in s.descendants() if comm.startswith("WebKitWeb")]


class DownloadFaultsTest(ShellTestCase):

    def small_tmpfs(self):
        """A fresh 1 MiB file system, mounted for this test only."""
        folder = tempfile.mkdtemp(prefix="orvfull-")
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "orvfull", folder],
                              capture_output=True, text=True)
        if done.returncode != 0:
            os.rmdir(folder)
            self.skipTest("no small file system to fill: mount -t tmpfs failed (%s)"
                          % done.stderr.strip())

        def unmount():
            subprocess.run(["umount", folder], check=False)
            os.rmdir(folder)
        self.addCleanup(unmount)
        return folder + "/"

    def test_server_error_and_full_disk_leave_no_file(self):
        full = self.small_tmpfs()
        with open(full + "keep.bin", "w") as f:
            f.write("kept")
        s = self.shell(start=False)
        # url, file name, folder: each fetched by both downloads.
        cases = {
            "error": ("/_t/status?code=500", "e.bin", -1),
            "errorChunked": ("/_t/status?code=503", "e2.bin", full),
            "full": ("/_t/bytes?n=3000000", "big.bin", full),
            "fullChunked": ("/_t/chunked?n=3000000&chunk=65536", "big2.bin", full),
            "fullReplacing": ("/_t/bytes?n=3000000", "keep.bin", full),
        }
        s.write("apps/desk/index.html", page(PROGRESS + """
            var cases = %s, out = {};
            Object.keys(cases).forEach(function (name) {
                var c = cases[name], url = location.origin + c[0];
                seen = [];
                var plain = caught(function () { return external.OrvDownload(url, c[1], c[2]); });
                var progress = caught(function () {
                    return external.OrvDownload2(url, c[1], c[2], 'onBegin', 'onWork', 'onEnd');
                });
                out[name] = {plain: plain, progress: progress, seen: seen};
            });
            report(out);
        """ % js(cases)))
        s.start()
        out = s.wait_reports(1, timeout=60)[0]
        for name in cases:
            with self.subTest(name):
                r = out[name]
                self.assertEqual(r["plain"], {"value": False})
                self.assertEqual(r["progress"], {})    # undefined: the end report tells
                ends = [p for kind, p in r["seen"] if kind == "end"]
                self.assertEqual(ends, [""], r["seen"])
                self.assertEqual(r["seen"][-1], ["end", ""])
        # An error status is no body: the begin report never comes.
        self.assertEqual(out["error"]["seen"], [["end", ""]])
        # A full disk fails midway: begun, some bytes perhaps, never the whole.
        self.assertEqual(out["full"]["seen"][0], ["begin", 3000000])
        works = [n for kind, n in out["full"]["seen"] if kind == "work"]
        self.assertTrue(all(n < 3000000 for n in works), works)
        # No partial target, no temporary file; the file that was there stays as it was.
        self.assertEqual(files_in(full), ["keep.bin"])
        with open(full + "keep.bin") as f:
            self.assertEqual(f.read(), "kept")
        self.assertEqual(files_in(s.data_dir), [])
        # The disk is full no more: nothing of the failed transfers takes up room.
        free = os.statvfs(full)
        self.assertGreater(free.f_bfree * free.f_frsize, 900 * 1024)

    def test_two_gigabytes_keep_memory_flat(self):
        size = 2 << 30
        s = self.shell(start=False)
        # The page waits for the test to take its first memory sample, then downloads.
        s.write("apps/desk/index.html", page(PROGRESS + """
            report({ready: true});
            function go() {
                if (!external.OrvFileExists('go', -1)) { setTimeout(go, 50); return; }
                var works = 0, last = -1;
                onWork = function (n) { works++; last = n; };
                var started = Date.now();
                var plain = external.OrvDownload(location.origin + '/_t/big?n=%d&seed=7',
                                                 'plain.bin', -1);
                var plainMs = Date.now() - started;
                external.OrvDeleteFile('plain.bin');
                started = Date.now();
                external.OrvDownload2(location.origin + '/_t/big?n=%d&seed=9', 'big.bin', -1,
                                      'onBegin', 'onWork', 'onEnd');
                report({plain: plain, plainMs: plainMs, progressMs: Date.now() - started,
                        seen: seen, works: works, last: last});
            }
            go();
        """ % (size, size)))
        s.start()
        s.wait_reports(where=lambda r: "ready" in r)
        time.sleep(1)
        base = memory_kb(s.proc.pid)
        peak = list(base)
        stop = threading.Event()

        def sample():
            while not stop.wait(0.1):
                try:
                    now = memory_kb(s.proc.pid)
                except OSError:
                    return
                peak[0], peak[1] = max(peak[0], now[0]), max(peak[1], now[1])
        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            with open(os.path.join(s.data_dir, "go"), "w"):
                pass
            r = s.wait_reports(where=lambda r: "plain" in r, timeout=170)[0]
        finally:
            stop.set()
            sampler.join()
        growth = (peak[0] - base[0]) // 1024, (peak[1] - base[1]) // 1024
        print("\n2 GiB downloads: OrvDownload %.1f s, OrvDownload2 %.1f s (%d progress "
              "calls); UI process RSS %d MiB -> peak +%d MiB, PSS %d MiB -> peak +%d MiB"
              % (r["plainMs"] / 1000, r["progressMs"] / 1000, r["works"], base[0] // 1024,
                 growth[0], base[1] // 1024, growth[1]), file=sys.stderr)
        self.assertIs(r["plain"], True)
        path = os.path.join(s.data_dir, "big.bin")
        self.assertEqual(r["seen"], [["begin", size], ["end", path]])
        self.assertEqual(r["last"], size)
        self.assertEqual(os.path.getsize(path), size)
        with open(path, "rb") as f:
            for offset in (0, 1 << 30, size - 4096):
                f.seek(offset)
                want = b"".join(bytes(p) for p in iter_pattern(offset, 4096, 9))
                self.assertEqual(f.read(4096), want, offset)
        os.unlink(path)
        self.assertLess(growth[0], 200, "RSS grew by %d MiB" % growth[0])
        self.assertLess(growth[1], 200, "PSS grew by %d MiB" % growth[1])

    def test_a_stalled_download_keeps_the_window_alive_and_its_close_ends_the_program(self):
        blue = 0x0080FF
        calls = {
            "plain": "external.OrvDownload(url, 'stall.bin', -1)",
            "progress": "external.OrvDownload2(url, 'stall.bin', -1, 'onBegin', 'onWork', "
                        "'onEnd')",
        }
        for name, call in calls.items():
            with self.subTest(name):
                s = self.shell(start=False)
                # The page calls once the test has seen it painted (a web process blocked in a
                # call paints nothing new).
                s.write("apps/desk/index.html", page(PROGRESS + NAVIGATE_WHEN_CONFIGURED + """
                    function OrvClose() { report({closing: true, seen: seen}); }
                    function go() {
                        if (!external.OrvFileExists('go', -1)) { setTimeout(go, 50); return; }
                        external.OrvDeleteFile('go');
                        var url = location.origin + '%s';
                        report({calling: true});
                        report({returned: %s, seen: seen});
                    }
                    whenConfigured(go);
                """ % (STALL, call), head="<style>html, body { background: #0080ff; }</style>"))
                s.start()
                wid = shell_window(s)
                # The bounds NAVIGATE_WHEN_CONFIGURED's configuration gives the window.
                left, top, width = 240, 262, 800
                wait_for(lambda: geometry(s, wid)[0] == "%d,%d,%d,500" % (left, top, width), 20,
                         what="the configured window")
                x, y = left + 400, top + 250
                wait_for(lambda: screen_pixel(self.display.name, x, y) == blue, 20,
                         what="the page painted")
                open(os.path.join(s.data_dir, "go"), "w").close()
                s.wait_reports(where=lambda r: "calling" in r)
                time.sleep(1)   # the call is under way, its first bytes in
                self.assertIsNone(s.proc.poll())
                # While the call hangs, the window repaints: moved mostly off the screen and
                # back, the part that was off shows the page again.
                subprocess.run(["xdotool", "windowmove", "--sync", wid, str(80 - width),
                                str(top)], env=s.env, check=True)
                subprocess.run(["xdotool", "windowmove", "--sync", wid, str(left), str(top)],
                               env=s.env, check=True)
                wait_for(lambda: screen_pixel(self.display.name, x, y) == blue, 10,
                         what="the window repainted")
                # The window manager's close (Alt+F4 in openbox): an X11 message to the shell,
                # handled while the page's call hangs; the page's OrvClose runs inside it.
                started = time.monotonic()
                subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"],
                               env=s.env, check=True)
                try:
                    code = s.proc.wait(20)
                except subprocess.TimeoutExpired:
                    self.fail("the program did not end after its close:\n" + s.log_text())
                elapsed = time.monotonic() - started
                print("\n%s download stalled: the program ended %.2f s after the close"
                      % (name, elapsed), file=sys.stderr)
                self.assertEqual(code, 0)
                closing = [r for r in s.reports() if "closing" in r]
                self.assertEqual(len(closing), 1, s.reports())
                if name == "progress":
                    self.assertEqual(closing[0]["seen"][0], ["begin", 10000000])
                # No partial target, no temporary file.
                self.assertEqual(files_in(s.data_dir), [])
                s.close()


class KilledMidCallTest(ShellTestCase):

    def test_the_web_process_killed_inside_a_call(self):
        cases = {
            # The UI process is waiting for the body of a blocking download.
            "plain": "external.OrvDownload(location.origin + STALL, 'k.bin', -1)",
            # ... for the body of a progress download.
            "progress": "external.OrvDownload2(location.origin + STALL, 'k.bin', -1, "
                        "'onBegin', 'onWork', 'onEnd')",
            # ... for a progress report to come back from the page, which never returns.
            "callback": "external.OrvDownload2(location.origin + '/_t/bytes?n=300000', 'k.bin', "
                        "-1, 'onBegin', 'busy', 'onEnd')",
        }
        for name, call in cases.items():
            with self.subTest(name):
                s = self.shell(start=False)
                s.write("apps/desk/index.html", page(PROGRESS + NAVIGATE_WHEN_CONFIGURED + """
                    var STALL = '%s';
                    function busy(n) { report({busy: n}); for (;;) {} }
                    var load = Number(external.OrvReg('loads', '') || 0) + 1;
                    external.OrvReg('loads', String(load));
                    whenConfigured(function () {
                        if (load === 1) {
                            report({load: 1});
                            %s;
                            report({returned: true});
                            return;
                        }
                        var r = {load: load};
                        r.reg = external.OrvReg('loads', '');
                        r.plain = external.OrvDownload(location.origin + '/_t/bytes?n=5000',
                                                       'next.bin', -1);
                        r.progress = caught(function () {
                            return external.OrvDownload2(location.origin + '/_t/bytes?n=6000',
                                                         'next2.bin', -1, '', '', 'onEnd');
                        });
                        r.seen = seen;
                        report(r);
                    });
                """ % (STALL, call)))
                s.start()
                first = "busy" if name == "callback" else "load"
                s.wait_reports(where=lambda r: first in r)
                time.sleep(0.5)
                web = web_processes(s)
                self.assertTrue(web, s.descendants())
                started = time.monotonic()
                for pid in web:
                    os.kill(pid, signal.SIGKILL)
                r = s.wait_reports(where=lambda r: r.get("load") == 2, timeout=40)[0]
                elapsed = time.monotonic() - started
                print("\nweb process killed inside a %s call: page back, configured and "
                      "calling after %.2f s" % (name, elapsed), file=sys.stderr)
                self.assertEqual(r["reg"], "2")
                self.assertIs(r["plain"], True)
                self.assertEqual(r["progress"], {})
                # The reloaded page hears only of its own download.
                self.assertEqual(r["seen"], [["end", os.path.join(s.data_dir, "next2.bin")]])
                self.assertNotIn({"returned": True}, s.reports())
                with open(os.path.join(s.data_dir, "next2.bin"), "rb") as f:
                    self.assertEqual(f.read(), pattern_bytes(6000))
                # The killed call left no file behind.
                wait_for(lambda: files_in(s.data_dir) == ["next.bin", "next2.bin"], 10,
                         what="only the new page's files")
                s.close()


class HostilePagesTest(ShellTestCase):

    def test_the_object_cannot_be_replaced_or_handed_to_a_foreign_frame(self):
        s = self.shell(start=False)
        foreign = "http://localhost:%d" % s.ports[1]
        s.write("apps/desk/index.html", page("""
          function run() {
            var r = {}, real = window.external;
            r.assign = caught(function () {
                'use strict';
                window.external = new Proxy({}, {get: function () { return 'fake'; }});
            });
            r.getter = caught(function () {
                Object.defineProperty(window, 'external', {get: function () { return 'fake'; }});
            });
            r.deleted = delete window.external;
            r.setMethod = caught(function () { 'use strict'; external.OrvReg = function () {}; });
            r.defineMethod = caught(function () {
                Object.defineProperty(external, 'OrvReg', {value: function () {}});
            });
            r.prototype = caught(function () { Object.setPrototypeOf(external, {}); });
            r.same = window.external === real && typeof external.OrvReg === 'function';
            // A proxy of the page's own around the object calls with the page's own rights.
            var wrapped = new Proxy(external, {});
            r.wrapped = wrapped.OrvReg('k', 'v') && real.OrvReg('k', '');
            var frame = document.getElementById('foreign').contentWindow;
            // Handing it on to the foreign frame: functions are not cloned into a message, and
            // the frame's window takes no property from another origin.
            r.postMethod = caught(function () { frame.postMessage({f: external.OrvReg}, '*'); });
            r.postObject = caught(function () { frame.postMessage(external, '*'); return 'sent'; });
            r.plant = caught(function () { frame.stolen = external.OrvReg; return 'planted'; });
            var channel = new MessageChannel();
            r.port = caught(function () { channel.port1.postMessage(external.OrvReg); });
            frame.postMessage('done', '*');
            report(r);
          }
        """, head="<iframe id=foreign src='%s/frame.html' onload='run()'></iframe>" % foreign))
        # The foreign frame reports every message it gets, and what calling through one does.
        s.write("frame.html", page("""
            var got = [];
            window.addEventListener('message', function (e) {
                var d = e.data, seen = {type: typeof d};
                if (d && typeof d === 'object') {
                    seen.keys = Object.keys(d);
                    seen.call = caught(function () { return d.OrvReg('k', ''); });
                }
                got.push(seen);
                if (d !== 'done') return;
                var r = {where: 'frame', got: got, own: typeof window.external,
                         stolen: typeof window.stolen};
                try { r.top = typeof top.external; } catch (e) { r.top = 'blocked'; }
                report(r);
            });
        """))
        s.start()
        reports = s.wait_reports(2)
        top = [r for r in reports if "where" not in r][0]
        frame = [r for r in reports if r.get("where") == "frame"][0]
        print("\nhostile top page: %s\nforeign frame: %s" % (top, frame), file=sys.stderr)
        for key in ("assign", "getter", "setMethod", "defineMethod", "prototype"):
            self.assertIn("message", top[key], key)   # each one throws a TypeError
        self.assertIs(top["deleted"], False)
        self.assertIs(top["same"], True)
        self.assertEqual(top["wrapped"], "v")
        self.assertIn("message", top["postMethod"])
        self.assertIn("message", top["postObject"])   # a proxy is not cloned either
        self.assertIn("message", top["plant"])
        self.assertIn("message", top["port"])
        # Nothing of the object reached the foreign frame.
        self.assertEqual(frame["own"], "undefined")
        self.assertEqual(frame["stolen"], "undefined")
        self.assertEqual(frame["top"], "blocked")
        self.assertEqual(frame["got"], [{"type": "string"}])   # only the closing 'done'

    def test_a_trusted_frame_in_a_foreign_page_gets_no_bridge(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page("""
            report({where: 'home', type: typeof window.external});
            whenConfigured(function () { location.href = 'http://localhost:%d/away.html'; });
        """ % s.ports[0] + NAVIGATE_WHEN_CONFIGURED))
        # The foreign page frames a page of the shell's own server.
        s.write("away.html", page("report({where: 'away', type: typeof window.external});",
                                  head="<iframe src='http://127.0.0.1:%d/inner.html'></iframe>"
                                  % s.ports[0]))
        s.write("inner.html", page("""
            var r = {where: 'inner', type: typeof window.external};
            try { r.top = typeof top.external; } catch (e) { r.top = 'blocked'; }
            report(r);
        """))
        # The main view shows another host only when it is a sign-in host.
        s.start("--sign-in-hosts", "localhost")
        reports = s.wait_reports(3)
        by = {r["where"]: r for r in reports}
        self.assertEqual(by["home"]["type"], "object")
        self.assertEqual(by["away"]["type"], "undefined")
        self.assertEqual(by["inner"], {"where": "inner", "type": "undefined", "top": "blocked"})

    def test_names_that_look_like_script_come_back_as_data(self):
        names = [
            "x');report({pwned:1});('",
            'x");report({pwned:1});("',
            "</script><script>report({pwned:1})</script>",
            "<!--<script>report({pwned:1})<!--",
            "x\\\\\");report({pwned:1});(\\\\",
            "a\u2028b\u2029c\r\nd\x00e",
        ]
        s = self.shell(start=False)
        # The names with a "/" need their folders.
        for name in names:
            folder = os.path.dirname(os.path.join(s.data_dir, name.replace("\x00", "")))
            os.makedirs(folder, exist_ok=True)
        hidden_body = ("<script type='text/plain'>x');report({pwned:1});('"
                       "</script><p>\");report({pwned:1});(\"</p>")
        s.write("hidden.html", "<html><body>%s</body></html>" % hidden_body)
        s.write("apps/desk/index.html", page(PROGRESS + """
            var orv = '800;500;200;100;-260;10;clWhite;0;0';
            var names = %s, out = {ends: []};
            onEnd = function (p) { out.ends.push(p); };
            names.forEach(function (name) {
                external.OrvDownload2(location.origin + '/_t/bytes?n=3', name, -1, 'onBegin', '',
                                      'onEnd');
            });
            function loaded(name) {
                out.loaded = name;
                out.body = external.OrvReadFile2(name);
                report(out);
            }
            external.OrvLoader(location.origin + '/hidden.html', 'loaded');
        """ % js(names)))
        s.start()
        out = s.wait_reports(where=lambda r: "ends" in r)[0]
        time.sleep(1)   # room for a late injected report
        self.assertEqual([r for r in s.reports() if "pwned" in r], [])
        expected = []
        for name in names:
            if "\x00" in name:
                expected.append("")   # no file name holds a NUL: the download fails
            else:
                expected.append(os.path.join(s.data_dir, name))
        self.assertEqual(out["ends"], expected)
        self.assertEqual(out["loaded"], "web2.bak")
        self.assertIn("report({pwned:1})", out["body"])


if __name__ == "__main__":
    unittest.main()
