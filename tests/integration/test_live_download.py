"""The page stays alive during a progress download started from a click, in the real window:
its timers tick, its animation frames run, what the progress function draws is on the screen
before the call returns, a second download from a timer fails at once, and a navigation started
during the call happens only after the call has returned (also after a call the page starts the
moment the first one returned). A stress run mixes all of these over many short downloads
without the web process going down and with every call returning to its page."""

import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (ShellTestCase, geometry, page, screen_row, shell_window,  # noqa: E402
                     wait_for)
from test_bridge import NAVIGATE_WHEN_CONFIGURED  # noqa: E402

# The window the configuration of NAVIGATE_WHEN_CONFIGURED gives (no frame): the page's (0, 0)
# is the window's corner on the screen.
LEFT, TOP = 240, 262
RED = 0xFF0000

LAYOUT = """
<style>
  html, body { margin: 0; background: #ffffff; }
  #track { position: absolute; left: 0; top: 0; width: 400px; height: 40px; }
  #bar { width: 0; height: 40px; background: #ff0000; }
  #button { position: absolute; left: 0; top: 100px; width: 200px; height: 60px; }
</style>
"""
BODY = "<div id=track><div id=bar></div></div><button id=button>click</button>"
START = "<button id=start style='position: absolute; left: 0; top: 200px; width: 200px; " \
        "height: 60px'>start</button>"


def red_width(display):
    row = screen_row(display, LEFT, TOP + 20, 420)
    return sum(1 for p in row if p == RED)


def click(s, x, y):
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"],
                   env=s.env, check=True)


def web_processes(s):
    return {pid for pid, comm in s.descendants() if comm.startswith("WebKitWeb")}


class LiveDownloadTest(ShellTestCase):

    def configured(self, s):
        wid = shell_window(s)
        wait_for(lambda: geometry(s, wid)[0] == "%d,%d,800,500" % (LEFT, TOP), 20,
                 what="the configured window")

    def test_the_page_lives_during_a_progress_download(self):
        # Started from the user's click, as a page's download button does: the page's timers
        # and animation frames run inside the call, one timer tries a second download, one
        # navigates, and what the progress function draws reaches the screen.
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
            var total = 1, ticks = 0, frames = 0, second = null, widths = [];
            setInterval(function () { ticks++; }, 20);
            (function frame() { frames++; requestAnimationFrame(frame); })();
            function onBegin(n) { total = n; }
            function onWork(n) {
                var w = Math.round(n / total * 400);
                document.getElementById('bar').style.width = w + 'px';
                widths.push(w);
            }
            var ended = [];
            function onEnd(p) { ended.push(p); }
            function fromClick() {
                report({calling: true});
                setTimeout(function () {
                    try {
                        external.OrvDownload2(location.origin + '/_t/bytes?n=10', 'x.bin', -1,
                                              '', '', 'onEnd');
                        second = 'returned';
                    } catch (e) { second = e.message; }
                }, 300);
                setTimeout(function () { location.href = '/second.html'; }, 600);
                var t0 = ticks, f0 = frames;
                external.OrvDownload2(location.origin + '/_t/slow?n=400000&chunk=10000&delay_ms=100',
                                      'b.bin', -1, 'onBegin', 'onWork', 'onEnd');
                report({returned: true, ticks: ticks - t0, frames: frames - f0, second: second,
                        ended: ended, widths: widths, page: location.pathname});
            }
            whenConfigured(function () {
                document.getElementById('start').onclick = fromClick;
                // Ready once the window shows the page at its full frame rate: in its first
                // second on screen the engine draws only a few frames, call or no call.
                var f0 = frames, t0 = performance.now();
                (function settled() {
                    if (frames - f0 >= 10 && performance.now() - t0 < 600) report({ready: true});
                    else { f0 = frames; t0 = performance.now(); setTimeout(settled, 500); }
                })();
            });
        """, head=LAYOUT).replace("<body>", "<body>" + BODY + START))
        s.write("second.html", page("report({page: 2});"))
        s.start()
        self.configured(s)
        s.wait_reports(where=lambda r: "ready" in r, timeout=60)
        click(s, LEFT + 100, TOP + 230)
        s.wait_reports(where=lambda r: "calling" in r)
        # What the progress function draws, sampled from the screen while the call runs.
        seen = []
        while not any("returned" in r for r in s.reports()):
            seen.append(red_width(self.display.name))
            time.sleep(0.1)
        reports = s.wait_reports(where=lambda r: "returned" in r or r.get("page") == 2, count=2)
        done = reports[0]
        self.assertIn("returned", done, reports)
        self.assertEqual(done["page"], "/apps/desk/index.html")
        self.assertEqual(done["ended"], [os.path.join(s.data_dir, "b.bin")])
        self.assertGreater(done["ticks"], 20)     # about 4 s of a 20 ms timer
        # Animation frames ran inside the call (about 60 a second on an idle machine).
        self.assertGreater(done["frames"], 20, done)
        self.assertIn("Another download", done["second"])
        # The bar moved on the screen while the call ran: several widths between empty and
        # full, each one the progress function had set.
        between = sorted(set(w for w in seen if 0 < w < 400))
        self.assertGreaterEqual(len(between), 3, (seen, done["widths"]))
        self.assertTrue(set(between) <= set(done["widths"]), (seen, done["widths"]))
        # The navigation a timer started during the call happened after the call returned.
        self.assertEqual(reports[1]["page"], 2)

    def test_a_call_right_after_a_held_navigation_was_let_go_returns_on_its_page(self):
        # The navigation held during the first call goes ahead when it returns; a second call
        # the page starts at once (as a click queued meanwhile would) must still return to the
        # page that made it before the new page replaces it.
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
            var slow = location.origin + '/_t/slow?n=8000&chunk=1000&delay_ms=80';
            function onEnd(p) {}
            function fromClick() {
                setTimeout(function () { location.href = '/second.html'; }, 100);
                external.OrvDownload2(slow, 'a.bin', -1, '', '', 'onEnd');
                setTimeout(function () {
                    try {
                        external.OrvDownload2(slow, 'b.bin', -1, '', '', 'onEnd');
                        report({second: 'returned', page: location.pathname});
                    } catch (e) { report({second: e.message}); }
                }, 0);
                report({first: 'returned'});
            }
            whenConfigured(function () {
                document.getElementById('start').onclick = fromClick;
                report({ready: true});
            });
        """, head=LAYOUT).replace("<body>", "<body>" + BODY + START))
        s.write("second.html", page("report({page: 2});"))
        s.start()
        self.configured(s)
        s.wait_reports(where=lambda r: "ready" in r)
        click(s, LEFT + 100, TOP + 230)
        reports = s.wait_reports(where=lambda r: "page" in r and r.get("page") == 2, timeout=30)
        reports = [r for r in s.reports() if "ready" not in r]
        self.assertEqual(reports, [{"first": "returned"},
                                   {"second": "returned", "page": "/apps/desk/index.html"},
                                   {"page": 2}])

    def test_many_short_downloads_with_timers_clicks_and_navigations(self):
        rounds = 20
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
            var k = Number(external.OrvReg('k', '') || 0) + 1;
            external.OrvReg('k', String(k));
            // Whether the round before returned from its call before this page replaced it.
            report({load: k, before: external.OrvReg('returned' + (k - 1), '')});
            var busy = 0, refused = 0;
            function onWork(n) {
                document.getElementById('bar').style.width = (n / 200) + 'px';
            }
            function onEnd(p) {}
            function round() {
                var timer = setInterval(function () {
                    busy++;
                    document.body.style.background = busy %% 2 ? '#ffffff' : '#fefefe';
                    external.OrvReg('busy', String(busy));
                    try {
                        external.OrvDownload3(location.origin + '/_t/bytes?n=5', 'n.txt', '', '',
                                              'onEnd');
                    } catch (e) { refused++; }
                }, 15);
                // Navigations from a timer, a reload and the shell's own refresh command: each
                // waits until the download call has returned.
                setTimeout(function () {
                    if (k %% 3 === 0) location.reload();
                    else if (k %% 3 === 1) location.href = location.pathname + '?k=' + k;
                    else external.OrvForm('refresh');
                }, 80);
                try {
                    external.OrvDownload2(
                        location.origin + '/_t/slow?n=20000&chunk=2000&delay_ms=30',
                        'stress.bin', -1, '', 'onWork', 'onEnd');
                } catch (e) { report({round: k, failed: e.message}); throw e; }
                clearInterval(timer);
                external.OrvReg('returned' + k, String(refused));
            }
            // Each round starts from a click on the page's button (the test keeps clicking).
            if (k <= %d) {
                whenConfigured(function () { document.getElementById('button').onclick = round; });
            }
            else report({done: k});
        """ % rounds, head=LAYOUT).replace("<body>", "<body>" + BODY))
        s.start()
        self.configured(s)
        s.wait_reports(where=lambda r: r.get("load") == 1)
        first = web_processes(s)
        stop = threading.Event()

        def clicking():
            while not stop.is_set():
                subprocess.run(["xdotool", "mousemove", str(LEFT + 100), str(TOP + 130),
                                "click", "1"], env=s.env, capture_output=True)
                time.sleep(0.05)
        clicker = threading.Thread(target=clicking)
        clicker.start()
        try:
            s.wait_reports(where=lambda r: "done" in r, timeout=240)
        finally:
            stop.set()
            clicker.join()
        reports = s.reports()
        loads = [r for r in reports if "load" in r]
        self.assertEqual([r["load"] for r in loads], list(range(1, rounds + 2)))
        # Every round's call returned before the next page replaced its document, also when a
        # click the engine queued during a call started another round on the same page right
        # after it (the navigation held meanwhile waits for that round's call too); the
        # page's timers ran inside each call (their second downloads were refused).
        self.assertEqual([r for r in reports if "failed" in r], [])
        self.assertTrue(all(r["before"] != "" and int(r["before"]) > 0 for r in loads[1:]), loads)
        # The web process never went down: the one of the first page is still there.
        self.assertTrue(first & web_processes(s), (first, web_processes(s)))


if __name__ == "__main__":
    unittest.main()
