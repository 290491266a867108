"""The main view shows only the application, in the real window: frames of other origins cannot
send the top anywhere (not even to a page of the application), the trusted page reaches only its
sign-in hosts, new windows open in the user's browser, the context menu has no history items,
and downloads that foreign frames start never reach the save dialog."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import test_service_calls as dialogs  # noqa: E402
from harness import (ORVDESK, ShellTestCase, geometry, page, shell_window,  # noqa: E402
                     wait_for)
from test_bridge import NAVIGATE_WHEN_CONFIGURED  # noqa: E402
from test_faults import screen_pixel  # noqa: E402
from test_security import RECORD, ForeignServer  # noqa: E402

# A frame that covers the configured view (800x500 at 240,262 on the screen); a click at the
# screen's point (640, 512) lands in its middle.
FULL_FRAME = ("<style>body { margin: 0 } iframe { border: 0; width: 800px; height: 500px }"
              "</style><iframe src='%s'></iframe>")
FULL_PAGE = "<style>html, body { margin: 0; height: 100%; }</style>"
MIDDLE = ("640", "512")

# The top page: reports where it is once configured, and again once the test writes `go`.
TOP_WITH_FRAME = NAVIGATE_WHEN_CONFIGURED + """
    report({where: 'top', at: location.href});
    whenConfigured(function () { report({where: 'top', ready: true}); });
    function poll() {
        if (!external.OrvFileExists('go', -1)) { setTimeout(poll, 50); return; }
        report({where: 'top', still: location.href});
    }
    poll();
"""


def all_files(folder):
    """Every file below the folder, by path relative to it."""
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, n), folder) for n in names]
    return found


class MainViewTestCase(ShellTestCase):

    def foreign_server(self, s):
        f = ForeignServer(s)
        self.addCleanup(f.close)
        return f

    def configured(self, s):
        wid = shell_window(s)
        wait_for(lambda: geometry(s, wid)[0] == "240,262,800,500", 20,
                 what="the configured window")
        return wid

    def click(self, s, x, y, button="1"):
        subprocess.run(["xdotool", "mousemove", "--sync", x, y, "click", button], env=s.env,
                       check=True)


class NavigationTest(MainViewTestCase):

    # (name, the frame's origin: "same host" (127.0.0.1, a port of no server) or "other"
    # (localhost), whether the user clicks into the frame, the frame's script; TARGET is where
    # it sends the top).
    ATTACKS = [
        ("another origin at once, no click", "other", False, """
            report({where: 'nav', tried: 1,
                    at_once: caught(function () { top.location = TARGET; return 1; })});
        """),
        ("another origin from its click handler", "other", True, """
            document.addEventListener('click', function () {
                report({where: 'nav', clicked: true});
                top.location.href = TARGET;
                report({where: 'nav', tried: 1});
            });
        """),
        ("a same-host frame from a timer, no click", "same host", False, """
            setTimeout(function () { top.location = TARGET; report({where: 'nav', tried: 1}); },
                       200);
        """),
        ("a frame sends the top to a page of the application", "same host", False, """
            setTimeout(function () {
                top.location = APP + '/apps/desk/index.html?chosen';
                report({where: 'nav', tried: 1});
            }, 200);
        """),
        ("a timer 3 s after one click", "other", True, """
            document.addEventListener('click', function () {
                report({where: 'nav', clicked: true});
                setTimeout(function () {
                    top.location = TARGET;
                    report({where: 'nav', tried: 1});
                }, 3000);
            }, {once: true});
        """),
        ("a click handler that focuses the top first", "other", True, """
            document.addEventListener('click', function () {
                report({where: 'nav', clicked: true});
                top.focus();
                top.location.href = TARGET;
                report({where: 'nav', tried: 1});
            });
        """),
        ("a link with no referrer to a page of the application, clicked", "other", True, """
            // Names no initiator: the engine sends no Referer for it.
            var a = document.createElement('a');
            a.href = APP + '/apps/desk/index.html?chosen';
            a.target = '_top';
            a.rel = 'noreferrer';
            a.textContent = 'go';
            a.style.cssText = 'display: block; width: 100%; height: 100%';
            document.body.appendChild(a);
            document.addEventListener('click', function () {
                report({where: 'nav', clicked: true, tried: 1});
            });
        """),
        ("a click, then the same URL without a gesture in a sub-frame", "other", True, """
            // By way of a redirect, so that the sub-frame asks while the top still waits.
            var via = '/_t/redirect?to=' + encodeURIComponent(TARGET);
            document.addEventListener('click', function () {
                report({where: 'nav', clicked: true});
                top.location.href = via;
                setTimeout(function () {
                    var f = document.createElement('iframe');
                    f.src = via;
                    document.body.appendChild(f);
                    report({where: 'nav', tried: 1});
                }, 0);
            });
        """),
    ]

    def test_no_frame_of_another_origin_moves_the_top(self):
        for name, origin, click, script in self.ATTACKS:
            with self.subTest(name):
                s = self.shell(start=False)
                if origin == "same host":
                    frame_origin = self.foreign_server(s).origin
                else:
                    frame_origin = "http://localhost:%d" % s.ports[0]
                target = frame_origin + "/phish.html"
                s.write("apps/desk/index.html",
                        page(TOP_WITH_FRAME, head=FULL_FRAME % (frame_origin + "/nav.html")))
                s.write("nav.html", page(
                    "var TARGET = '%s', APP = '%s';" % (target, s.servers[0]) + script,
                    head="<style>html, body { height: 100%; }</style>"))
                s.write("phish.html", page("report({where: 'phish', at: location.href});"))
                s.start()
                self.configured(s)
                s.wait_reports(where=lambda r: r.get("ready"))
                if click:
                    self.click(s, *MIDDLE)
                    s.wait_reports(where=lambda r: r.get("clicked"))
                s.wait_reports(where=lambda r: r.get("tried"), timeout=30)
                # A navigation let through would have replaced the top by now.
                time.sleep(2)
                open(os.path.join(s.data_dir, "go"), "w").close()
                s.wait_reports(where=lambda r: "still" in r or r.get("where") == "phish")
                self.assertEqual([r for r in s.reports() if r.get("where") == "phish"], [])
                self.assertEqual([r for r in s.reports() if "chosen" in r.get("at", "")], [])
                still = [r for r in s.reports() if "still" in r][0]
                self.assertTrue(still["still"].startswith(s.url("/apps/desk/index.html")), still)
                s.close()

    def test_a_server_frame_may_move_the_top_within_the_application(self):
        s = self.shell(start=False)
        # A frame of another server sends the top to a page of the first one, once.
        s.write("apps/desk/index.html", page("""
            report({where: 'top', at: location.href});
            if (location.search !== '?moved') {
                var f = document.createElement('iframe');
                f.src = '%s/own.html';
                document.body.appendChild(f);
            }
        """ % s.servers[1]))
        s.write("own.html", page("""
            setTimeout(function () { top.location = '%s/apps/desk/index.html?moved'; }, 300);
        """ % s.servers[0]))
        s.start()
        r = s.wait_reports(where=lambda r: "?moved" in r.get("at", ""))[0]
        self.assertEqual(r["at"], s.url("/apps/desk/index.html?moved"))

    def test_the_trusted_page_reaches_only_its_sign_in_hosts(self):
        # (name, extra options, how the trusted page leaves, whether the other host shows).
        cases = [
            ("no sign-in hosts", [], "/away.html", False),
            ("a redirect to a host of no list", [], "/_t/redirect?to=OTHER/away.html", False),
            ("another sign-in host", ["--sign-in-hosts", "sso.invalid"], "/away.html", False),
            ("a listed host, any case", ["--sign-in-hosts", "sso.invalid, LocalHost"],
             "/away.html", True),
            ("a redirect to a listed host", ["--sign-in-hosts", "localhost"],
             "/_t/redirect?to=OTHER/away.html", True),
        ]
        for name, options, how, shows in cases:
            with self.subTest(name):
                s = self.shell(start=False)
                other = "http://localhost:%d" % s.ports[0]
                leave = (how.replace("OTHER", other) if how.startswith("/_t/")
                         else other + how)
                s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
                    whenConfigured(function () {
                        report({where: 'top', ready: true});
                        location.href = '%s';
                        report({where: 'top', tried: 1});
                    });
                    function poll() {
                        if (!external.OrvFileExists('go', -1)) { setTimeout(poll, 50); return; }
                        report({where: 'top', still: location.href});
                    }
                    poll();
                """ % leave))
                s.write("away.html", page("report({where: 'away', at: location.href});"))
                s.start(*options)
                s.wait_reports(where=lambda r: r.get("tried"))
                if shows:
                    r = s.wait_reports(where=lambda r: r.get("where") == "away")[0]
                    self.assertEqual(r["at"], other + "/away.html")
                else:
                    time.sleep(2)
                    open(os.path.join(s.data_dir, "go"), "w").close()
                    still = s.wait_reports(where=lambda r: "still" in r)[0]
                    self.assertTrue(still["still"].startswith(s.url("/apps/desk/index.html")))
                    self.assertEqual([r for r in s.reports() if r.get("where") == "away"], [])
                s.close()

    def test_the_trusted_pages_own_sign_in_elsewhere_goes_with_a_note_and_comes_back(self):
        s = self.shell(start=False)
        idp = "http://localhost:%d" % s.ports[0]
        white, note = 0xFFFFFF, 0xFFF3B0
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
            var back = location.search === '?back';
            report({where: 'app', back: back});
            if (!back) {
                whenConfigured(function () {
                    setTimeout(function () { location.href = '%s/idp.html'; }, 500);
                });
            }
        """ % idp, head="<style>html, body { background: #ffffff; }</style>"))
        # The sign-in page sends the user back once the test has looked at the window.
        s.write("idp.html", page("""
            report({where: 'idp', type: typeof window.external});
            when('signed-in', function () {
                location.href = '%s/apps/desk/index.html?back';
            });
        """ % s.servers[0], head="<style>html, body { background: #ffffff; }</style>"))
        s.start("--sign-in-hosts", "localhost")
        self.configured(s)
        r = s.wait_reports(where=lambda r: r.get("where") == "idp")[0]
        self.assertEqual(r["type"], "undefined")
        # The note over the page's top names the foreign origin.
        wait_for(lambda: screen_pixel(self.display.name, 240 + 400, 262 + 5) == note, 10,
                 what="the note over the page")
        self.assertEqual(screen_pixel(self.display.name, 240 + 400, 262 + 250), white)
        s.write("signed-in", "")
        s.wait_reports(where=lambda r: r.get("where") == "app" and r["back"])
        wait_for(lambda: screen_pixel(self.display.name, 240 + 400, 262 + 5) == white, 10,
                 what="the note gone")


class NewWindowTest(MainViewTestCase):

    def test_the_trusted_pages_new_windows_open_in_the_browser_and_a_frames_nowhere(self):
        s = self.shell(start=False)
        # The user's default browser is a script of the test that notes the URLs it gets.
        opened = os.path.join(s.dir, "opened.txt")
        browser = os.path.join(s.dir, "browser.sh")
        with open(browser, "w") as f:
            f.write("#!/bin/sh\necho \"$1\" >> %s\n" % opened)
        os.chmod(browser, 0o755)
        apps = os.path.join(s.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "orv-test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % browser)
        os.makedirs(s.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(s.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=orv-test-browser.desktop\n"
                    "x-scheme-handler/https=orv-test-browser.desktop\n")
        other = "http://localhost:%d" % s.ports[0]
        # Three areas side by side: a foreign frame that opens a window on a click, a link of
        # the trusted page with target=_blank, and an area whose click calls window.open.
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
            whenConfigured(function () { report({where: 'top', ready: true}); });
            document.getElementById('open').addEventListener('click', function () {
                report({where: 'top', opened: String(window.open('%s/by-open.html?x=1'))});
            });
        """ % other, head="""
            <style>body { margin: 0; display: flex; } iframe, a, div {
                border: 0; width: 266px; height: 500px; display: block; }</style>
            <iframe src='%s/frame.html'></iframe>
            <a target='_blank' href='%s/by-link.html'>link</a><div id='open'>open</div>
        """ % (other, other)))
        s.write("frame.html", page("""
            document.addEventListener('click', function () {
                report({where: 'frame', opened: String(window.open('%s/by-frame.html'))});
            });
        """ % other, head="<style>html, body { height: 100%; }</style>"))
        s.start()
        self.configured(s)
        s.wait_reports(where=lambda r: r.get("ready"))
        self.click(s, "373", "512")   # the frame
        s.wait_reports(where=lambda r: r.get("where") == "frame")
        self.click(s, "640", "512")   # the link
        self.click(s, "906", "512")   # window.open
        s.wait_reports(where=lambda r: r.get("where") == "top" and "opened" in r)

        def lines():
            if not os.path.exists(opened):
                return None
            with open(opened) as f:
                got = f.read().split()
            return got if len(got) >= 2 else None
        wait_for(lines, 20, what="the browser given two URLs")
        time.sleep(1)
        self.assertEqual(sorted(lines()), [other + "/by-link.html", other + "/by-open.html?x=1"])
        # No window of the engine's own.
        frame = [r for r in s.reports() if r.get("where") == "frame"][0]
        self.assertEqual(frame["opened"], "null")


class ContextMenuTest(MainViewTestCase):

    def test_the_context_menu_has_no_history_items(self):
        s = self.shell(start=False)
        # The page moves on once by itself, so that Back has somewhere to go.
        s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
            var second = location.search === '?second';
            report({where: 'page', second: second});
            if (!second) whenConfigured(function () { location.href = '?second'; });
            else whenConfigured(function () { report({where: 'page', ready: true}); });
        """, head=FULL_PAGE))
        s.start()
        self.configured(s)
        s.wait_reports(where=lambda r: r.get("ready"))
        # Whatever the menu offers at the first three places is chosen in turn: Back, Forward,
        # Stop or Reload would load a page again.
        for downs in (1, 2, 3):
            self.click(s, *MIDDLE, button="3")
            time.sleep(0.5)
            subprocess.run(["xdotool", "key", "--delay", "50"] + ["Down"] * downs + ["Return"],
                           env=s.env, check=True)
            time.sleep(1)
            subprocess.run(["xdotool", "key", "Escape"], env=s.env, check=True)
        time.sleep(1)
        loads = [r["second"] for r in s.reports() if "second" in r]
        self.assertEqual(loads, [False, True])


class DownloadTest(MainViewTestCase):
    # The dialog helpers of the service-call tests: find a window by title, type into it.
    xdotool = dialogs.DialogTest.xdotool
    wait_windows = dialogs.DialogTest.wait_windows
    keys = dialogs.DialogTest.keys
    type_text = dialogs.DialogTest.type_text
    choose_path = dialogs.DialogTest.choose_path

    def test_foreign_frames_and_the_hidden_loader_save_nothing(self):
        s = self.shell(start=False)
        foreign = "http://localhost:%d" % s.ports[0]
        attachment = ("/_t/file?path=evil.txt&h=Content-Disposition:attachment;%20"
                      "filename=evil.txt")
        s.write("evil.txt", "written by a foreign page")
        s.write("apps/desk/index.html", page(RECORD + """
            report({where: 'top', loader: external.OrvLoader('%s%s', 'loaded')});
            function loaded(name) { report({loaded: name}); }
        """ % (foreign, attachment), head=(
            "<iframe src='%s%s'></iframe><iframe src='%s/links.html'></iframe>"
            % (foreign, attachment, foreign))))
        # A foreign page that makes a file and clicks its own download link.
        s.write("links.html", page("""
            var a = document.createElement('a');
            a.href = URL.createObjectURL(new Blob(['made by a foreign page']));
            a.download = 'evil-blob.txt';
            document.body.appendChild(a);
            a.click();
            report({where: 'links', clicked: true});
        """))
        s.start()
        s.wait_reports(2, where=lambda r: "where" in r)
        time.sleep(3)
        self.assertEqual(self.xdotool("search", "--onlyvisible", "--name", "^Save the download$"),
                         [])
        home_files = [f for f in all_files(s.home) if "evil" in f]
        self.assertEqual(home_files, [])

    # A foreign frame's download link the user clicks, in forms the script-side guard of the
    # foreign document cannot see: (name, the foreign frame's page, a page of its own).
    CLICKED_LINKS = [
        ("a download attribute added during the click", page("""
            var a = document.getElementById('a');
            document.addEventListener('click', function () {
                a.setAttribute('download', 'x.txt');
                report({where: 'frame', clicked: true});
            });
            report({where: 'frame', ready: true});
        """, head="<style>html, body { height: 100%; margin: 0 } a { display: block; "
                  "height: 100%; }</style>").replace(
            "<body>", "<body><a id='a' href='/evil.txt'>evil</a>"), None),
        ("a link in a closed shadow root", page("""
            var root = document.getElementById('host').attachShadow({mode: 'closed'});
            root.innerHTML = "<a href='/evil.txt' download='x.txt' " +
                "style='display: block; height: 500px'>evil</a>";
            document.addEventListener('click', function () {
                report({where: 'frame', clicked: true});
            });
            report({where: 'frame', ready: true});
        """, head="<style>html, body { height: 100%; margin: 0 }</style>").replace(
            "<body>", "<body><div id='host'></div>"), None),
        ("a link in a script-less sandboxed frame", page(
            "document.querySelector('iframe').onload = function () {"
            " report({where: 'frame', ready: true}); };",
            head="<style>html, body { height: 100%; margin: 0 } iframe { border: 0; "
                 "width: 100%; height: 100%; }</style>").replace(
            "<body>", "<body><iframe sandbox='allow-same-origin allow-downloads' "
                      "src='/sandboxed.html'></iframe>"),
         "<!doctype html><html><body style='margin: 0'><a href='/evil.txt' download='x.txt' "
         "style='display: block; height: 500px'>evil</a></body></html>"),
    ]

    def test_a_clicked_foreign_download_never_reaches_the_save_dialog(self):
        for name, frame, sandboxed in self.CLICKED_LINKS:
            with self.subTest(name):
                s = self.shell(start=False)
                s.env.update({"LANG": "C.UTF-8", "LANGUAGE": "", "LC_ALL": "C.UTF-8"})
                foreign = "http://localhost:%d" % s.ports[0]
                s.write("evil.txt", "written by a foreign page")
                s.write("frame.html", frame)
                if sandboxed:
                    s.write("sandboxed.html", sandboxed)
                # After the click, the trusted page saves a file of its own.
                s.write("apps/desk/index.html", page(NAVIGATE_WHEN_CONFIGURED + """
                    whenConfigured(function () { report({where: 'top', ready: true}); });
                    function poll() {
                        if (!external.OrvFileExists('go', -1)) { setTimeout(poll, 50); return; }
                        var a = document.createElement('a');
                        a.href = URL.createObjectURL(new Blob(['the page made this']));
                        a.download = 'mine.txt';
                        document.body.appendChild(a);
                        a.click();
                    }
                    poll();
                """, head=FULL_FRAME % (foreign + "/frame.html")))
                s.start()
                self.configured(s)
                s.wait_reports(where=lambda r: r.get("ready") and r["where"] == "top")
                s.wait_reports(where=lambda r: r.get("ready") and r["where"] == "frame")
                self.click(s, *MIDDLE)
                if not sandboxed:
                    s.wait_reports(where=lambda r: r.get("clicked"))
                # A download the click started would have asked by now.
                time.sleep(2)
                self.assertEqual(self.xdotool("search", "--onlyvisible", "--name",
                                              "^Save the download$"), [])
                # The trusted page's own download still asks, and is saved where chosen.
                open(os.path.join(s.data_dir, "go"), "w").close()
                dialog = self.wait_windows("Save the download", 1, s)[0]
                target = os.path.join(s.dir, "chosen.txt")
                self.choose_path(dialog, target)
                wait_for(lambda: os.path.exists(target) and os.path.getsize(target) > 0, 20,
                         what="the chosen file")
                with open(target) as f:
                    self.assertEqual(f.read(), "the page made this")
                self.assertEqual([f for f in all_files(s.home) if "x.txt" in f], [])
                s.close()

    def test_the_trusted_pages_own_download_is_saved_where_the_user_says(self):
        s = self.shell(start=False)
        s.env.update({"LANG": "C.UTF-8", "LANGUAGE": "", "LC_ALL": "C.UTF-8"})
        s.write("apps/desk/index.html", page(RECORD + """
            function save() {
                var a = document.createElement('a');
                a.href = URL.createObjectURL(new Blob(['the page made this']));
                a.download = 'mine.txt';
                document.body.appendChild(a);
                a.click();
            }
            save();
            report({first: true});
            function poll() {
                if (!external.OrvFileExists('go', -1)) { setTimeout(poll, 50); return; }
                external.OrvDeleteFile('go');
                save();
                report({second: true});
            }
            poll();
        """))
        s.start()
        # Cancelled: nothing is written anywhere.
        dialog = self.wait_windows("Save the download", 1, s)[0]
        self.keys(dialog, "Escape")
        wait_for(lambda: not self.xdotool("search", "--onlyvisible", "--name",
                                          "^Save the download$"), 10, what="the dialog gone")
        time.sleep(1)
        self.assertEqual([f for f in all_files(s.home) if "mine" in f], [])
        # Chosen: written exactly there.
        open(os.path.join(s.data_dir, "go"), "w").close()
        dialog2 = self.wait_windows("Save the download", 1, s, gone=[dialog])[0]
        target = os.path.join(s.dir, "chosen.txt")
        self.choose_path(dialog2, target)
        wait_for(lambda: os.path.exists(target) and os.path.getsize(target) > 0, 20,
                 what="the chosen file")
        with open(target) as f:
            self.assertEqual(f.read(), "the page made this")
        self.assertEqual([f for f in all_files(s.home) if "mine" in f], [])


class SignInHostsOptionTest(unittest.TestCase):

    def test_only_bare_host_names_are_taken(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # (value, exit status): --version ends the program once the options are read.
        cases = [("sso.example.com, LOCALHOST,,127.0.0.1", 0), ("", 0),
                 ("https://sso.example.com", 2), ("sso.example.com:8443", 2),
                 ("*.example.com", 2), ("sso.example.com/login", 2)]
        for value, status in cases:
            with self.subTest(value):
                run = subprocess.run([ORVDESK, "--sign-in-hosts", value, "--version"], env=env,
                                     capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, status, run.stderr)
                if status:
                    self.assertIn("--sign-in-hosts takes host names only", run.stderr)


if __name__ == "__main__":
    unittest.main()
