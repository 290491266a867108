"""The page bridge in the real window: synchronous window.external calls from pages served on
127.0.0.1, calls back into the page, progress downloads, the loader, and what foreign pages
get."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))

from harness import ShellTestCase, page, wait_for  # noqa: E402
from orv_test_server import pattern_bytes  # noqa: E402

BAD_PARAM_COUNT = -2147352562   # 0x8002000E
TYPE_MISMATCH = -2147352571     # 0x80020005


# A start page that leaves on its own navigates only once the shell has configured itself from
# it; before that, a finished load without a configuration sends the shell to the next server.
NAVIGATE_WHEN_CONFIGURED = """
var orv = '800;500;200;100;-260;10;clWhite;0;0';
function whenConfigured(fn) {
  if (external.OrvSet('bounds', '') === '240,262,800,500') { fn(); return; }
  setTimeout(function () { whenConfigured(fn); }, 50);
}
"""


class CallsTest(ShellTestCase):

    def test_results_errors_and_names(self):
        s = self.shell(page("""
            var r = {};
            r.type = typeof window.external;
            r.unknown = typeof external.NoSuchMethod;
            r.fn = typeof external.orvREG;
            r.write = external.OrvReg('k', 'v 中文');
            r.read = external.orvreg('K', '');
            r.num = external.OrvReg('n', 42);
            r.numRead = external.OrvReg('n', '');
            r.never = external.OrvReg('never', '');
            r.file = external.OrvWriteFile2('a.txt', 'hello');
            r.fileRead = external.ORVREADFILE2('a.txt');
            r.scrambled = external.OrvWriteFile('s.txt', 'secret');
            r.scrambledRead = external.OrvReadFile('s.txt');
            r.exists = external.OrvFileExists('a.txt', -1);
            r.deleted = external.OrvDeleteFile('a.txt');
            r.deletedAgain = external.OrvDeleteFile('a.txt');
            r.set = external.OrvSet('noSuchSetting', 1);
            r.insert = external.OrvInsert('a,b');
            r.missing = caught(function () { return external.OrvForm(); });
            r.extra = caught(function () { return external.OrvForm('a', 'b'); });
            r.nullText = caught(function () { return external.OrvForm(null); });
            r.nullReg = caught(function () { return external.OrvReg('x', null); });
            external.foo = 1;
            r.assigned = typeof external.foo;
            window.external = null;
            r.replaced = typeof window.external;
            r.isError = caught(function () { external.OrvForm(); }).message !== undefined;
            report(r);
        """))
        r = s.wait_reports(1)[0]
        self.assertEqual(r["type"], "object")
        self.assertEqual(r["unknown"], "undefined")
        self.assertEqual(r["fn"], "function")
        self.assertIs(r["write"], True)
        self.assertEqual(r["read"], "v 中文")
        self.assertIs(r["num"], True)
        self.assertEqual(r["numRead"], "42")
        self.assertEqual(r["never"], "")
        self.assertIs(r["file"], True)
        self.assertEqual(r["fileRead"], "hello")
        self.assertIs(r["scrambled"], True)
        self.assertEqual(r["scrambledRead"], "secret")
        self.assertIs(r["exists"], True)
        self.assertIs(r["deleted"], True)
        self.assertEqual(r["deletedAgain"], "")
        self.assertNotIn("set", r)        # not a setting name: undefined
        self.assertIs(r["insert"], False)  # no window of the default target class
        self.assertEqual(r["missing"], {"message": "Invalid number of parameters.",
                                        "number": BAD_PARAM_COUNT})
        self.assertEqual(r["extra"]["number"], BAD_PARAM_COUNT)
        self.assertEqual(r["nullText"]["number"], TYPE_MISMATCH)
        self.assertEqual(r["nullReg"]["number"], TYPE_MISMATCH)
        # One spelling, whichever side refuses the value.
        self.assertEqual(r["nullText"]["message"], "Type mismatch.")
        self.assertEqual(r["nullReg"]["message"], "Type mismatch.")
        self.assertEqual(r["assigned"], "undefined")
        self.assertEqual(r["replaced"], "object")
        # The settings reached the real store, the files the data folder.
        self.assertTrue(os.path.exists(os.path.join(s.env["XDG_CONFIG_HOME"], "OrvDesk",
                                                    "settings.db")))
        self.assertTrue(os.path.exists(os.path.join(s.data_dir, "s.txt")))

    def test_one_external_object_across_navigations(self):
        s = self.shell(page("""
            external.OrvReg('first', 'page one');
            report({page: 1, type: typeof external});
            whenConfigured(function () { location.href = '/second.html'; });
        """ + NAVIGATE_WHEN_CONFIGURED), files={"second.html": page("""
            report({page: 2, read: external.OrvReg('first', ''), fn: typeof external.OrvLoader});
        """)})
        reports = s.wait_reports(2)
        self.assertEqual(reports[0], {"page": 1, "type": "object"})
        self.assertEqual(reports[1], {"page": 2, "read": "page one", "fn": "function"})

    def test_foreign_pages_and_frames_get_no_bridge(self):
        # "localhost" is another origin than "127.0.0.1" on the same port.
        foreign_port = 0  # filled in below
        s = self.shell(start=False)
        foreign_port = s.ports[1]
        s.write("apps/desk/index.html", page("""
            report({where: 'top', type: typeof window.external});
        """, head="<iframe src='http://localhost:%d/frame.html'></iframe>"
                  "<iframe src='/frame.html'></iframe>" % foreign_port))
        s.write("frame.html", page("""
            var r = {where: 'frame', host: location.hostname, type: typeof window.external};
            try { r.parent = typeof parent.external; } catch (e) { r.parent = 'blocked'; }
            report(r);
        """))
        s.write("navigate.html", page("""
            report({where: 'before', type: typeof window.external});
            location.href = 'http://localhost:%d/away.html';
        """ % foreign_port))
        s.write("away.html", page("""
            report({where: 'away', type: typeof window.external});
        """))
        s.start()
        reports = s.wait_reports(3)
        by = {(r["where"], r.get("host")): r for r in reports}
        self.assertEqual(by[("top", None)]["type"], "object")
        self.assertEqual(by[("frame", "localhost")]["type"], "undefined")
        self.assertEqual(by[("frame", "localhost")]["parent"], "blocked")
        self.assertEqual(by[("frame", "127.0.0.1")]["type"], "object")

    def test_a_trusted_page_that_navigates_away_leaves_the_bridge_behind(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page("""
            report({where: 'home', type: typeof window.external});
            whenConfigured(function () { location.href = 'http://localhost:%d/away.html'; });
        """ % s.ports[0] + NAVIGATE_WHEN_CONFIGURED))
        s.write("away.html", page("""
            report({where: 'away', type: typeof window.external});
        """))
        # The main view shows another host only when it is a sign-in host.
        s.start("--sign-in-hosts", "localhost")
        reports = s.wait_reports(2)
        self.assertEqual(reports[0], {"where": "home", "type": "object"})
        self.assertEqual(reports[1], {"where": "away", "type": "undefined"})


class CallbacksTest(ShellTestCase):

    PROGRESS = """
        var seen = [];
        function onBegin(n) { seen.push(['begin', n]); }
        function onWork(n) {
            seen.push(['work', n]);
            // A nested call into the shell from inside the download's own call.
            external.OrvReg('progress', String(n));
        }
        function onEnd(path) { seen.push(['end', path]); }
    """

    def test_progress_download_reports_in_order_and_nests(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page(self.PROGRESS + """
            var url = location.origin + '/_t/bytes?n=300000&seed=5';
            var r = external.OrvDownload2(url, 'dl.bin', -1, 'onBegin', 'onWork', 'onEnd');
            report({result: r === undefined ? 'undefined' : r, seen: seen,
                    progress: external.OrvReg('progress', '')});
        """))
        s.start()
        r = s.wait_reports(1)[0]
        self.assertEqual(r["result"], "undefined")
        seen = r["seen"]
        self.assertEqual(seen[0], ["begin", 300000])
        works = [n for kind, n in seen if kind == "work"]
        self.assertTrue(works, seen)
        self.assertEqual(works, sorted(works))
        self.assertEqual(works[-1], 300000)
        path = os.path.join(s.data_dir, "dl.bin")
        self.assertEqual(seen[-1], ["end", path])
        self.assertEqual(r["progress"], "300000")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), pattern_bytes(300000, 5))

    def test_download_failures_and_edge_cases(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page(self.PROGRESS + """
            var out = {};
            function run(name, f) { seen = []; out[name] = {r: caught(f), seen: seen}; }
            run('chunked', function () {
                return external.OrvDownload2(location.origin + '/_t/chunked?n=5000&chunk=700', 'c.bin', -1,
                                             'onBegin', '', 'onEnd'); });
            run('missing', function () {
                return external.OrvDownload2(location.origin + '/_t/status?code=404', 'm.bin', -1,
                                             'onBegin', 'onWork', 'onEnd'); });
            run('redirect', function () {
                return external.OrvDownload2(location.origin + '/_t/redirect?to=/report.js', 'r.bin', -1,
                                             '', '', 'onEnd'); });
            run('https', function () {
                return external.OrvDownload2('https://127.0.0.1:1/x', 'h.bin', -1,
                                             '', '', 'onEnd'); });
            run('nofolder', function () {
                return external.OrvDownload2(location.origin + '/_t/bytes?n=10', 'no/such/dir/x.bin', -1,
                                             'onBegin', '', 'onEnd'); });
            run('badwork', function () {
                return external.OrvDownload2(location.origin + '/_t/bytes?n=100000', 'w.bin', -1,
                                             '', 'noSuchFunction', 'onEnd'); });
            run('badend', function () {
                return external.OrvDownload2(location.origin + '/_t/bytes?n=10', 'e.bin', -1, '', '', 'noSuchEnd'); });
            run('badbegin3', function () {
                return external.OrvDownload3(location.origin + '/_t/bytes?n=10', 'b3.txt', 'app.no.begin', '', 'onEnd'); });
            // A progress function that throws: the page sees its error as an uncaught one, the
            // transfer stops and the end comes with "".
            var uncaught = [];
            window.onerror = function (message) { uncaught.push(String(message)); };
            run('throwingwork', function () {
                window.throwingWork = function () { throw new Error('work failed on purpose'); };
                return external.OrvDownload2(location.origin + '/_t/bytes?n=100000', 'tw.bin', -1,
                                             '', 'throwingWork', 'onEnd'); });
            out.uncaughtWork = uncaught.slice();
            uncaught.length = 0;
            run('throwingend', function () {
                window.throwingEnd = function (p) { seen.push(['end', p]); throw new Error('end failed'); };
                return external.OrvDownload2(location.origin + '/_t/bytes?n=10', 'te.bin', -1,
                                             '', '', 'throwingEnd'); });
            out.uncaughtEnd = uncaught.slice();
            window.onerror = null;
            run('twice', function () {
                function again() {
                    onWork = function () {};
                    seen.push(['inner', caught(function () {
                        return external.OrvDownload2(location.origin + '/_t/bytes?n=1', 'i.bin', -1, '', '', 'onEnd');
                    }).message]);
                }
                onWork = again;
                return external.OrvDownload2(location.origin + '/_t/bytes?n=1000', 't.bin', -1, '', 'onWork', 'onEnd');
            });
            report(out);
        """))
        s.start()
        out = s.wait_reports(1)[0]
        data = s.data_dir
        self.assertEqual(out["chunked"]["seen"][0], ["begin", 0])
        self.assertEqual(out["chunked"]["seen"][-1], ["end", os.path.join(data, "c.bin")])
        self.assertEqual(out["missing"]["seen"], [["end", ""]])
        self.assertEqual(out["redirect"]["seen"], [["end", ""]])
        self.assertEqual(out["https"]["seen"], [["end", ""]])
        # A folder that does not exist fails after the body: begin, then end("").
        self.assertEqual(out["nofolder"]["seen"], [["begin", 10], ["end", ""]])
        # A name that is no function of the page fails the call before anything is fetched
        # or called.
        for name, method, function in (("badwork", "OrvDownload2", "noSuchFunction"),
                                       ("badend", "OrvDownload2", "noSuchEnd"),
                                       ("badbegin3", "OrvDownload3", "app.no.begin")):
            self.assertEqual(out[name]["r"], {
                "message": "%s: %s is not a function of the page." % (method, function),
                "number": -2147024809}, name)
            self.assertEqual(out[name]["seen"], [], name)
        for f in ("w.bin", "e.bin", "b3.txt", "tw.bin"):
            self.assertFalse(os.path.exists(os.path.join(data, f)), f)
        self.assertEqual(out["throwingwork"]["r"], {})   # undefined, as after any failure
        self.assertEqual(out["throwingwork"]["seen"], [["end", ""]])
        self.assertEqual(out["uncaughtWork"], ["Error: work failed on purpose"])
        # The end function throws for the file and again for "": the call fails with that.
        self.assertEqual(out["throwingend"]["seen"],
                         [["end", os.path.join(data, "te.bin")], ["end", ""]])
        self.assertEqual(out["throwingend"]["r"]["message"],
                         "OrvDownload2: the page's function throwingEnd failed: Error: end failed")
        self.assertEqual(out["uncaughtEnd"], ["Error: end failed", "Error: end failed"])
        log = s.log_text()
        self.assertIn("OrvDownload2: the page's function throwingWork failed "
                      "(Error: work failed on purpose)", log)
        self.assertIn("Another download", out["twice"]["seen"][0][1])
        self.assertEqual(out["twice"]["seen"][-1], ["end", os.path.join(data, "t.bin")])
        self.assertEqual(sorted(f for f in os.listdir(data) if f.startswith(".")), [])

    def test_base64_download_lengths(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page("""
            var ends = [];
            function onEnd(p) { ends.push(p); }
            var out = {};
            [3, 57, 0, 1000].forEach(function (n) {
                external.OrvDownload3(location.origin + '/_t/bytes?n=' + n, 'b' + n + '.txt', '', '', 'onEnd');
                out[n] = external.OrvReadFile2('b' + n + '.txt');
            });
            out.ends = ends;
            report(out);
        """))
        s.start()
        out = s.wait_reports(1)[0]
        self.assertEqual(len(out["3"]), 4)
        self.assertEqual(len(out["57"]), 78)
        self.assertTrue(out["57"].endswith("\r\n"))
        self.assertEqual(out["0"], "")
        self.assertEqual(len(out["ends"]), 4)
        import base64
        with open(os.path.join(s.data_dir, "b1000.txt"), "rb") as f:
            text = f.read()
        self.assertEqual(base64.b64decode(text.replace(b"\r\n", b"")), pattern_bytes(1000, 0))
        self.assertTrue(all(len(line) == 76 for line in text.split(b"\r\n")[:-1]))

    def test_file_names_with_quotes_and_line_breaks_reach_the_page_intact(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page("""
            var got = [];
            function onEnd(p) { got.push(p); }
            var name = 'a "quoted"\\nname<b>\\\\\\u2028.txt';
            external.OrvDownload2(location.origin + '/_t/bytes?n=4', name, -1, '', '', 'onEnd');
            report({got: got, expected: external.OrvFileExists(name, -1)});
        """))
        s.start()
        r = s.wait_reports(1)[0]
        self.assertEqual(r["got"], [os.path.join(s.data_dir, 'a "quoted"\nname<b>\\\u2028.txt')])
        self.assertIs(r["expected"], True)

    def test_loader_calls_back_once_with_web2_bak(self):
        s = self.shell(start=False)
        # A configuration keeps the shell on this page while the callbacks arrive.
        s.write("apps/desk/index.html", page("""
            var orv = '800;500;200;100;-260;10;clWhite;0;0';
            var calls = [];
            function first(name) { calls.push(['first', name]); }
            function second(name) {
                calls.push(['second', name]);
                setTimeout(function () {
                    report({calls: calls, body: external.OrvReadFile2(name),
                            returned: returned, hiddenExternal: external.OrvReg('hidden', '')});
                }, 300);
            }
            var returned = [external.OrvLoader(location.origin + '/hidden1.html', 'first'),
                            external.OrvLoader(location.origin + '/hidden2.html', 'second')];
        """))
        s.write("hidden1.html", "<html><body><p>one</p></body></html>")
        s.write("hidden2.html", page("""
            document.write('<p id=x>two ' + typeof window.external + '</p>');
        """))
        s.start()
        r = s.wait_reports(1)[0]
        self.assertEqual(r["returned"], [True, True])
        self.assertEqual(r["calls"], [["second", "web2.bak"]])
        self.assertIn("two undefined", r["body"])
        self.assertTrue(os.path.exists(os.path.join(s.data_dir, "web2.bak")))

    def test_a_killed_web_process_comes_back(self):
        # Configured from the first load, so that no other load than the reload follows.
        s = self.shell(page("""
            var orv = '800;500;200;100;-260;10;clWhite;0;0';
            report({load: external.OrvReg('loads', String(Number(external.OrvReg('loads', '') || 0) + 1))
                    && external.OrvReg('loads', '')});
        """))
        s.wait_reports(1)
        web = [pid for pid, comm in s.descendants() if comm.startswith("WebKitWeb")]
        self.assertTrue(web, s.descendants())
        started = time.monotonic()
        for pid in web:
            os.kill(pid, signal.SIGKILL)
        reports = s.wait_reports(2, timeout=20)
        self.assertEqual([r["load"] for r in reports], ["1", "2"])
        print("\nweb process back after %.2f s" % (time.monotonic() - started), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
