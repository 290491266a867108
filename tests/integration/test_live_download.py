"""The page stays alive during a progress download started from a click, in the real window:
its timers tick, a second download from a timer fails at once, and a navigation started during
the call happens only after the call has returned. A stress run mixes all of
these over many short downloads without the web process going down."""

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
        # run inside the call; one tries a second download, one navigates.
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
            var total = 1, ticks = 0, second = null;
            setInterval(function () { ticks++; }, 20);
            function onBegin(n) { total = n; }
            function onWork(n) {
                document.getElementById('bar').style.width = Math.round(n / total * 400) + 'px';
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
                var t0 = ticks;
                external.OrvDownload2(location.origin + '/_t/slow?n=400000&chunk=10000&delay_ms=100',
                                      'b.bin', -1, 'onBegin', 'onWork', 'onEnd');
                report({returned: true, ticks: ticks - t0, second: second, ended: ended,
                        page: location.pathname});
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
        s.wait_reports(where=lambda r: "calling" in r)
        # What the progress function draws, sampled from the screen while the call runs.
        seen = []
        while not any("returned" in r for r in s.reports()):
            seen.append(red_width(self.display.name))
            time.sleep(0.2)
        reports = s.wait_reports(where=lambda r: "returned" in r or r.get("page") == 2, count=2)
        done = reports[0]
        self.assertIn("returned", done, reports)
        self.assertEqual(done["page"], "/apps/desk/index.html")
        self.assertEqual(done["ended"], [os.path.join(s.data_dir, "b.bin")])
        self.assertGreater(done["ticks"], 20)     # about 4 s of a 20 ms timer
        self.assertIn("Another download", done["second"])
        # The navigation a timer started during the call happened after the call returned.
        self.assertEqual(reports[1]["page"], 2)
        print("\nbar widths on screen during the call: %s" % seen, file=sys.stderr)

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
                external.OrvDownload2(location.origin + '/_t/slow?n=20000&chunk=2000&delay_ms=30',
                                      'stress.bin', -1, '', 'onWork', 'onEnd');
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
        # The rounds' calls returned (the page's timers ran inside them: their second
        # downloads were refused). A click that the engine queued during a call may start
        # another round on the same page right after it returns, which the held navigation
        # then ends: such a round leaves no mark.
        finished = [r for r in loads[1:] if r["before"] != ""]
        self.assertGreater(len(finished), rounds // 2, loads)
        self.assertTrue(all(int(r["before"]) > 0 for r in finished), loads)
        print("\n%d of %d rounds marked their return" % (len(finished), rounds), file=sys.stderr)
        # The web process never went down: the one of the first page is still there.
        self.assertTrue(first & web_processes(s), (first, web_processes(s)))


if __name__ == "__main__":
    unittest.main()
