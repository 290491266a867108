"""Attacks on the page bridge from hostile pages and processes, in the real window: a client of
its own on the shell's socket, sandboxed frames of the trusted server, trusted frames inside
foreign ones, script smuggled in as a page function's name and document.domain from a foreign
port (the main view's downloads and navigations: test_main_view). Each test shows that nothing
happened."""

import glob
import os
import socket
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import SERVER, ShellTestCase, page, stop, wait_for  # noqa: E402
from test_bridge import NAVIGATE_WHEN_CONFIGURED  # noqa: E402

# Page functions that record what reaches the page; `pwned` is what a smuggled script calls.
RECORD = """
var orv = '800;500;200;100;-260;10;clWhite;0;0';
var seen = [];
function onBegin(n) { seen.push(['begin', n]); }
function onWork(n) { seen.push(['work', n]); }
function onEnd(p) { seen.push(['end', p]); }
function pwned(where) { report({pwned: where}); }
"""


# The bridge's wire format, as a client of the test's own writes it (little-endian frames: a
# 32-bit length, a kind byte, a 32-bit request id, the kind's fields).
CALL, CALL_REPLY, TRUST, TRUST_REPLY, HELLO, HELLO_REPLY = 1, 2, 5, 6, 7, 8


def wire_text(s):
    units = s.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def wire_frame(kind, request_id, body):
    payload = struct.pack("<BI", kind, request_id) + body
    return struct.pack("<I", len(payload)) + payload


def wire_call(request_id, page_id, frame_id, dispid, texts):
    body = struct.pack("<QQiI", page_id, frame_id, dispid, len(texts))
    for t in texts:
        body += b"\x06" + wire_text(t)   # a string value
    return wire_frame(CALL, request_id, body)


def wire_trust(request_id, page_id, frame_id, origins, document_id=1):
    body = struct.pack("<QQQBI", page_id, frame_id, document_id, 1, len(origins))
    for o in origins:
        body += wire_text(o)
    return wire_frame(TRUST, request_id, body)


def accepted_replies(path, frames):
    """Sends the frames on a connection of its own; the (kind, ok) of every reply that says
    yes. Reads until the shell closes the connection or stays silent for a while."""
    got = []
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as c:
        c.connect(path)
        c.settimeout(2)
        try:
            c.sendall(b"".join(frames))
        except OSError:
            return got   # closed on the first frame
        data = b""
        while True:
            try:
                chunk = c.recv(65536)
            except (socket.timeout, OSError):
                break
            if not chunk:
                break
            data += chunk
        while len(data) >= 9:
            (length,) = struct.unpack_from("<I", data)
            payload, data = data[4:4 + length], data[4 + length:]
            kind = payload[0]
            if kind in (CALL_REPLY, TRUST_REPLY, HELLO_REPLY) and payload[5] == 1:
                got.append((kind, 1))
    return got


def files_in(folder):
    if not os.path.isdir(folder):
        return []
    return sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))


def web_processes(s):
    return [pid for pid, comm in s.descendants() if comm.startswith("WebKitWeb")]


def has_bridge_library(pid):
    try:
        with open("/proc/%d/maps" % pid) as f:
            return "libOrvWebExtension" in f.read()
    except OSError:
        return None


class ForeignServer:
    """A server of the same page tree on a port of 127.0.0.1 that is none of the shell's."""

    def __init__(self, shell):
        ports_file = os.path.join(shell.dir, "foreign-ports")
        self.proc = subprocess.Popen(
            ["python3", SERVER, "--root", shell.root, "--ports", "0",
             "--ports-file", ports_file, "--report-file", shell.report_file])
        wait_for(lambda: os.path.exists(ports_file), 10, what="foreign server")
        with open(ports_file) as f:
            self.port = int(f.read().strip())
        self.origin = "http://127.0.0.1:%d" % self.port

    def close(self):
        stop(self.proc)


class SecurityTestCase(ShellTestCase):

    def foreign_server(self, s):
        f = ForeignServer(s)
        self.addCleanup(f.close)
        return f


class SocketTest(SecurityTestCase):

    def test_a_client_of_its_own_on_the_socket_gets_no_call_answered(self):
        s = self.shell(start=False)
        # The page proves its own bridge still works after the attack, and reads what the
        # attacker tried to write.
        s.write("apps/desk/index.html", page(RECORD + """
            report({ready: external.OrvReg('mine', 'page')});
            function poll() {
                if (!external.OrvFileExists('go', -1)) { setTimeout(poll, 50); return; }
                report({stolen: external.OrvReg('stolen', ''), mine: external.OrvReg('mine', '')});
            }
            poll();
        """))
        s.start()
        s.wait_reports(where=lambda r: "ready" in r)
        sockets = glob.glob(os.path.join(s.dir, "orvdesk-*", "bridge.sock"))
        self.assertEqual(len(sockets), 1, sockets)
        path = sockets[0]
        origin = s.servers[0]
        accepted = []
        for page_id in range(1, 201):
            trust_then_call = [wire_trust(1, page_id, fid, [origin]) for fid in (1, 2, 3)]
            trust_then_call += [wire_call(2 + fid, page_id, fid, 204, ["stolen", "yes"])
                                for fid in (1, 2, 3)]
            for frames in (
                    # Calls straight away, and after asking for trust as a web process would.
                    [wire_call(1, page_id, 1, 204, ["stolen", "yes"])],
                    trust_then_call,
                    # A made-up key first.
                    [wire_frame(HELLO, 1, wire_text("%032x" % page_id))] + trust_then_call):
                accepted += accepted_replies(path, frames)
        self.assertEqual(accepted, [])
        open(os.path.join(s.data_dir, "go"), "w").close()
        r = s.wait_reports(where=lambda r: "stolen" in r)[0]
        self.assertEqual(r, {"stolen": "", "mine": "page"})

    def test_the_hidden_loader_has_no_bridge_in_its_process(self):
        s = self.shell(start=False)
        # The hidden page never finishes loading, so its process stays to be looked at.
        s.write("apps/desk/index.html", page(RECORD + """
            report({loader: external.OrvLoader(location.origin + '/_t/slow?n=100000&chunk=10'
                                               + '&delay_ms=1000', 'done')});
        """))
        s.start()
        s.wait_reports(where=lambda r: "loader" in r)

        def two_kinds():
            libs = {pid: has_bridge_library(pid) for pid in web_processes(s)}
            return libs if True in libs.values() and False in libs.values() else None
        # The main view's process has the bridge library; the hidden view's has not even that.
        libs = wait_for(two_kinds, 20, what="a web process without the bridge")
        print("\nweb processes (bridge library mapped): %s" % libs, file=sys.stderr)


class OriginTest(SecurityTestCase):

    def test_sandboxed_and_foreign_framed_documents_get_nothing(self):
        s = self.shell(start=False)
        csp = "/_t/file?path=frame.html&h=Content-Security-Policy:sandbox%20allow-scripts"
        s.write("apps/desk/index.html", page(RECORD + """
            report({where: 'top', type: typeof window.external});
        """, head=("<iframe sandbox='allow-scripts' src='/frame.html'></iframe>"
                   "<iframe src='%s'></iframe>"
                   "<iframe src='http://localhost:%d/outer.html'></iframe>"
                   % (csp, s.ports[0]))))
        # A frame of the trusted server: sandboxed, it tries the object, its parent's and a
        # progress name that would run script in the top page.
        s.write("frame.html", page("""
            var r = {where: 'frame', how: location.pathname == '/frame.html' ? 'attr' : 'csp', origin: self.origin,
                     type: typeof window.external};
            r.parent = caught(function () {
                return parent.external.OrvDownload2(location.origin + '/_t/bytes?n=3',
                    'x.bin', -1, 'onBegin', "pwned('sandbox');onWork", 'onEnd');
            });
            r.write = caught(function () { return external.OrvWriteFile2('sandboxed.txt', 'x'); });
            report(r);
        """))
        # A foreign frame that frames the trusted server again.
        s.write("outer.html", page("", head="<iframe src='%s/inner.html'></iframe>"
                                   % s.servers[0]))
        s.write("inner.html", page("""
            report({where: 'inner', type: typeof window.external,
                    write: caught(function () { return external.OrvWriteFile2('inner.txt', 'x'); })});
        """))
        s.start()
        reports = s.wait_reports(4)
        time.sleep(1)
        by = {(r["where"], r.get("how")): r for r in s.reports()}
        self.assertEqual(by[("top", None)]["type"], "object")
        for how in ("attr", "csp"):
            r = by[("frame", how)]
            self.assertEqual(r["origin"], "null", how)
            self.assertEqual(r["type"], "undefined", how)
            self.assertIn("message", r["parent"], how)
            self.assertIn("message", r["write"], how)
        self.assertEqual(by[("inner", None)]["type"], "undefined")
        self.assertEqual([r for r in reports if "pwned" in r], [])
        self.assertEqual(files_in(s.data_dir), [])

    def test_names_of_page_functions_carry_no_script(self):
        s = self.shell(start=False)
        s.write("apps/desk/index.html", page(RECORD + """
            var url = location.origin + '/_t/bytes?n=3', out = {};
            var bad = ["pwned('work');onWork", "onEnd;pwned('x')", 'a b', 'onEnd//',
                       '(onEnd)', 'window["onEnd"]', '.onEnd', 'onEnd.'];
            out.download = bad.map(function (name) {
                return [caught(function () {
                            return external.OrvDownload2(url, 'a.bin', -1, '', name, 'onEnd');
                        }),
                        caught(function () {
                            return external.OrvDownload3(url, 'b.txt', name, '', 'onEnd');
                        })];
            });
            out.loader = caught(function () {
                return external.OrvLoader(location.origin + '/hidden.html', "pwned('loader');x");
            });
            // Names joined by dots still work.
            window.app = {dl: {end: function (p) { seen.push(['app.dl.end', p]); }}};
            external.OrvDownload2(url, 'c.bin', -1, 'onBegin', 'onWork', 'app.dl.end');
            out.seen = seen;
            report(out);
        """))
        s.write("hidden.html", "<html><body>hidden</body></html>")
        s.start()
        out = s.wait_reports(where=lambda r: "download" in r)[0]
        time.sleep(1)
        for pair in out["download"]:
            for r in pair:
                self.assertEqual(r["number"], -2147024809, r)   # E_INVALIDARG
                self.assertIn("identifiers joined by dots", r["message"])
        self.assertEqual(out["loader"]["number"], -2147024809)
        c_bin = os.path.join(s.data_dir, "c.bin")
        self.assertEqual(out["seen"], [["begin", 3], ["work", 3], ["app.dl.end", c_bin]])
        # Nothing was fetched or written for a refused call, no script ran.
        self.assertEqual(files_in(s.data_dir), ["c.bin"])
        self.assertEqual([r for r in s.reports() if "pwned" in r], [])


class DocumentDomainTest(SecurityTestCase):

    def test_no_document_relaxes_its_origin_so_a_foreign_port_never_joins_the_trusted_page(self):
        s = self.shell(start=False)
        foreign = self.foreign_server(s)
        # The trusted page tries to relax its origin for its frames, as older applications do.
        s.write("apps/desk/index.html", page("""
            var orv = '800;500;200;100;-260;10;clWhite;0;0';
            document.title = 'secret';
            report({where: 'top',
                    relax: caught(function () { document.domain = '127.0.0.1'; return 1; }),
                    call: external.OrvReg('after', 'kept')});
        """, head="<iframe src='%s/evil.html'></iframe><iframe src='%s/own.html'></iframe>"
                   % (foreign.origin, s.servers[1])))
        # A frame of another trusted server cannot join it either: it talks by postMessage.
        s.write("own.html", page("""
            var r = {where: 'own',
                     relax: caught(function () { document.domain = '127.0.0.1'; return 1; })};
            setTimeout(function () {
                r.title = caught(function () { return parent.document.title; });
                r.call = caught(function () { return external.OrvReg('after', ''); });
                report(r);
            }, 300);
        """))
        # The foreign frame tries every realm it can reach to relax its own origin, a realm
        # that runs no script among them, then the object.
        s.write("evil.html", page("""
            function setterOf(doc) {
                for (var p = doc; p; p = Object.getPrototypeOf(p)) {
                    var d = Object.getOwnPropertyDescriptor(p, 'domain');
                    if (d) return d.set;
                }
            }
            var r = {where: 'evil'};
            r.own = caught(function () { document.domain = '127.0.0.1'; return document.domain; });
            var f = document.createElement('iframe');
            document.body.appendChild(f);
            r.freshWindow = caught(function () {
                var set = Object.getOwnPropertyDescriptor(f.contentWindow.Document.prototype,
                                                          'domain').set;
                set.call(document, '127.0.0.1');
                return document.domain;
            });
            var g = document.createElement('iframe');
            document.body.appendChild(g);
            r.freshDocument = caught(function () {
                setterOf(g.contentDocument).call(document, '127.0.0.1');
                return document.domain;
            });
            r.inFresh = caught(function () {
                f.contentDocument.domain = '127.0.0.1';
                return f.contentDocument.domain;
            });
            var quiet = document.createElement('iframe');
            quiet.setAttribute('sandbox', 'allow-same-origin');
            document.body.appendChild(quiet);
            r.scriptless = caught(function () {
                var set = Object.getOwnPropertyDescriptor(quiet.contentWindow.Document.prototype,
                                                          'domain').set;
                set.call(document, '127.0.0.1');
                return document.domain;
            });
            setTimeout(function () {
                r.title = caught(function () { return parent.document.title; });
                r.shell = caught(function () {
                    return parent.external.OrvShellExe('', '/bin/sh', '-c "touch PWNED"', undefined, 0);
                });
                r.write = caught(function () {
                    return parent.external.OrvWriteFile2('evil.txt', 'owned');
                });
                report(r);
            }, 300);
        """.replace("PWNED", os.path.join(s.dir, "pwned"))))
        s.start()
        s.wait_reports(2, where=lambda r: r["where"] in ("own", "evil"))
        by = {r["where"]: r for r in s.reports()}
        self.assertIn("message", by["top"]["relax"])
        self.assertEqual(by["top"]["call"], True)
        self.assertIn("message", by["own"]["relax"])
        self.assertIn("message", by["own"]["title"])
        self.assertEqual(by["own"]["call"], {"value": "kept"})
        evil = by["evil"]
        print("\nforeign frame on port %d: %s" % (foreign.port, evil), file=sys.stderr)
        for attempt in ("own", "freshWindow", "freshDocument", "inFresh", "title", "shell",
                        "write"):
            self.assertIn("message", evil[attempt], attempt)
        self.assertEqual(files_in(s.data_dir), [])
        self.assertFalse(os.path.exists(os.path.join(s.dir, "pwned")))


# A page that counts its visits in the session (per origin) and reports each time it comes
# back from the back-forward cache instead of loading afresh.
VISITS = """
var visit = Number(sessionStorage.visits || 0) + 1;
sessionStorage.visits = visit;
addEventListener('pageshow', function (e) {
    if (e.persisted) {
        report({where: WHERE, restored: true, type: typeof window.external,
                call: caught(function () { return external.OrvReg('back', 'x'); })});
    }
});
"""


class HistoryTest(SecurityTestCase):
    """The sign-in host "localhost" stands for a foreign server the application sends the user
    to; the way back through history must neither hand it the shell's scripts nor leave the
    application without its object."""

    def start_with_sign_in(self, s):
        s.start("--sign-in-hosts", "localhost")
        s.wait_reports(where=lambda r: r.get("where") == "app" and r.get("visit") == 1)

    def test_a_page_the_user_goes_back_to_is_loaded_afresh_and_gets_its_calls(self):
        s = self.shell(start=False)
        foreign = "http://localhost:%d" % s.ports[0]
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + VISITS.replace(
            "WHERE", "'app'") + """
            whenConfigured(function () {
                report({where: 'app', visit: visit,
                        call: caught(function () { return external.OrvReg('back', 'x'); })});
                if (visit === 1) location.href = 'FOREIGN/away.html';
            });
        """.replace("FOREIGN", foreign)))
        s.write("away.html", page(VISITS.replace("WHERE", "'away'") + """
            report({where: 'away', visit: visit});
            if (visit === 1) setTimeout(function () { history.back(); }, 200);
        """))
        self.start_with_sign_in(s)
        back = s.wait_reports(where=lambda r: r.get("where") == "app" and
                              (r.get("visit") == 2 or r.get("restored")))[0]
        self.assertEqual(back, {"where": "app", "visit": 2, "call": {"value": True}})

    def test_the_loaders_callback_never_runs_in_a_page_restored_from_history(self):
        s = self.shell(start=False)
        foreign = "http://localhost:%d" % s.ports[0]
        # A hidden page that takes about two seconds to load (its picture arrives slowly).
        s.write("slow.html", "<html><body>late<img src='/_t/slow?n=20000&chunk=1000"
                             "&delay_ms=100'></body></html>")
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
            function done(name) { report({where: 'app', callback: name}); }
            whenConfigured(function () {
                report({where: 'app', visit: 1});
                location.href = 'FOREIGN/away.html';
            });
        """.replace("FOREIGN", foreign)))
        s.write("second.html", page("""
            function done(name) { report({where: 'second', callback: name}); }
            report({where: 'second', loader: external.OrvLoader(location.origin + '/slow.html', 'done')});
            history.back();
        """))
        # The foreign page defines a function of the same name and sends the view on once.
        s.write("away.html", page(VISITS.replace("WHERE", "'away'") + """
            function done(name) { report({where: 'away', pwned: name}); }
            report({where: 'away', visit: visit});
            if (visit === 1) location.href = 'APP/second.html';
        """.replace("APP", s.servers[0])))
        self.start_with_sign_in(s)
        self.assertEqual(s.wait_reports(where=lambda r: r.get("where") == "second")[0],
                         {"where": "second", "loader": True})
        back = s.wait_reports(where=lambda r: r.get("where") == "away" and
                              (r.get("visit") == 2 or r.get("restored")))[0]
        self.assertEqual(back.get("visit"), 2, back)
        wait_for(lambda: os.path.exists(os.path.join(s.data_dir, "web2.bak")), 20,
                 what="the hidden page's body")
        time.sleep(1)
        self.assertEqual([r for r in s.reports() if "pwned" in r or "callback" in r], [])


class RoundTripTest(SecurityTestCase):

    def test_the_application_has_its_object_after_every_round_trip_through_a_foreign_page(self):
        # Quick trips, and trips that stay a while on the foreign page (its process is then
        # gone or swapped when the application comes back).
        for rounds, stay_ms in ((50, 0), (3, 6000)):
            with self.subTest(rounds=rounds, stay_ms=stay_ms):
                self.round_trips(rounds, stay_ms)

    def round_trips(self, rounds, stay_ms):
        s = self.shell(start=False)
        foreign = "http://localhost:%d" % s.ports[1]
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
            var n = Number((location.search.match(/n=(\\d+)/) || [0, 0])[1]);
            function go() {
                report({where: 'app', n: n, type: typeof window.external,
                        call: caught(function () { return external.OrvReg('round', String(n)); })});
                if (n < ROUNDS) location.href = 'FOREIGN/trip.html?n=' + n;
            }
            if (n === 0) whenConfigured(go); else go();
        """.replace("ROUNDS", str(rounds)).replace("FOREIGN", foreign)))
        s.write("trip.html", page("""
            var n = Number(location.search.slice(3));
            setTimeout(function () {
                location.replace('APP/apps/desk/index.html?n=' + (n + 1));
            }, STAY);
        """.replace("APP", s.servers[0]).replace("STAY", str(stay_ms))))
        s.start("--sign-in-hosts", "localhost")
        got = s.wait_reports(rounds + 1, timeout=240, where=lambda r: r.get("where") == "app")
        bad = [r for r in got if r["type"] != "object" or r["call"] != {"value": True}]
        self.assertEqual(bad, [])
        self.assertEqual(sorted(r["n"] for r in got), list(range(rounds + 1)))
        s.close()


if __name__ == "__main__":
    unittest.main()
