"""The start-failure box as a screen reader reads it: its texts in the user's language (English in
the C locale, the original Chinese texts in a Chinese one), the last failure named in it (a
refused connection, an HTTP status, a page without `orv`, a configuration that is no valid
one), and every start attempt with its address and outcome in the log file."""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest
import shutil

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ShellTestCase, page, wait_for  # noqa: E402
from test_startup import SYSTEM_PYTHON, atspi_available, failure_box  # noqa: E402

# Prints the texts of the first alert (a message box) that the program shows on the
# accessibility bus: its labels and its buttons.
BOX_READER = """
import json, sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def walk(node):
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child)

deadline = time.time() + 30
while time.time() < deadline:
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != "orvdesk":
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is None or window.get_role() != Atspi.Role.ALERT:
                continue
            nodes = list(walk(window))
            print(json.dumps({
                "labels": [n.get_name() for n in nodes if n.get_role() == Atspi.Role.LABEL],
                "buttons": [n.get_name() for n in nodes if n.get_role() == Atspi.Role.PUSH_BUTTON],
            }))
            sys.exit(0)
    time.sleep(0.2)
sys.exit(1)
"""

ENGLISH = {
    "caption": "Network failure",
    "text": "Your network is letting you down. Click “Retry” to load again, or “Cancel” to quit "
            "the program.",
    "buttons": ["Retry", "Cancel"],
    "last": "Last failure: ",
}
# The program's original texts, exactly.
CHINESE = {
    "caption": "网络故障",
    "text": "您的网络不给力，点“重试”重新加载，点击“取消”退出程序",
    "buttons": ["重试(R)", "取消"],
    "last": "最后一次失败：",
}


def free_port():
    """A loopback port nothing listens on (taken and given back)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def chinese_locale(folder):
    """Compiles the zh_CN.UTF-8 locale into `folder` (for LOCPATH); False when it cannot."""
    if shutil.which("localedef") is None:
        return False
    subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8",
                           os.path.join(folder, "zh_CN.UTF-8")], capture_output=True)
    return os.path.isdir(os.path.join(folder, "zh_CN.UTF-8"))


def log_lines(s):
    path = os.path.join(s.home, ".local", "state", "OrvDesk", "orvdesk.log")
    with open(path) as f:
        return f.read().splitlines()


@unittest.skipUnless(atspi_available(), "needs dbus-daemon and the system's AT-SPI bindings")
class StartFailureBoxTest(ShellTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.locales = tempfile.mkdtemp(prefix="orvit-locales-")
        cls.has_chinese = chinese_locale(cls.locales)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.locales, ignore_errors=True)
        super().tearDownClass()

    def failing_shell(self, language, page_text=None, servers=None):
        """A shell whose every start attempt fails, in `language` (a LANG value)."""
        s = self.shell(page_text, start=False)
        if servers is not None:
            s.servers = servers
        for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE"):
            s.env.pop(name, None)
        s.env["LANG"] = language
        s.env["LOCPATH"] = self.locales
        s.env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus()
        s.env.pop("NO_AT_BRIDGE", None)
        s.start()
        return s

    def read_box(self, s):
        """The box's caption (its window title), labels and buttons."""
        wid = failure_box(s)
        for _ in range(3):  # the bindings have been seen to die while the bus starts
            out = subprocess.run([SYSTEM_PYTHON, "-c", BOX_READER], env=s.env,
                                 capture_output=True, text=True, timeout=60)
            if out.returncode >= 0:
                break
        self.assertEqual(out.returncode, 0, out.stderr[-2000:])
        box = json.loads(out.stdout)
        box["caption"] = subprocess.run(["xdotool", "getwindowname", wid], env=s.env,
                                        capture_output=True, text=True).stdout.strip()
        return box

    def test_the_box_speaks_the_users_language(self):
        cases = [("C", ENGLISH)]
        if self.has_chinese:
            cases.append(("zh_CN.UTF-8", CHINESE))
        else:
            print("\nno zh_CN.UTF-8 locale could be compiled: the Chinese box is not tested",
                  file=sys.stderr)
        for language, texts in cases:
            with self.subTest(language=language):
                servers = ["http://127.0.0.1:%d" % free_port() for _ in range(3)]
                s = self.failing_shell(language, servers=servers)
                box = self.read_box(s)
                self.assertEqual(box["caption"], texts["caption"])
                self.assertIn(texts["text"], box["labels"])
                self.assertEqual(box["buttons"], texts["buttons"])
                last = [t for t in box["labels"] if t.startswith(texts["last"])]
                self.assertEqual(len(last), 1, box["labels"])
                self.assertIn(servers[2] + "/apps/desk/index.html", last[0])
                s.close()  # the next language finds its own box

    def test_the_box_names_the_last_failure_and_the_log_holds_every_attempt(self):
        refused = ["http://127.0.0.1:%d" % free_port() for _ in range(3)]
        cases = [
            # (name, page, servers, the last failure as the box says it, as the log says it)
            ("connection refused", None, refused,
             lambda s: "%s/apps/desk/index.html refused the connection" % s.servers[2],
             "connection refused"),
            ("HTTP status", None, None,
             lambda s: "%s/apps/desk/index.html answered with HTTP status 404" % s.servers[2],
             "no orv, HTTP status 404"),
            ("no orv", page("report({port: location.port});"), None,
             lambda s: "The page at %s/apps/desk/index.html has no configuration (no “orv”)"
             % s.servers[2], "no orv, HTTP status 200"),
            ("configuration not valid", page("window.orv = '800;500;x';"), None,
             lambda s: "The configuration of the page at %s/apps/desk/index.html is not valid"
             % s.servers[2], "configuration not valid ("),
        ]
        for name, page_text, servers, said, logged in cases:
            with self.subTest(name):
                s = self.failing_shell("C", page_text, servers)
                box = self.read_box(s)
                last = [t for t in box["labels"] if t.startswith("Last failure: ")]
                self.assertEqual(len(last), 1, box["labels"])
                self.assertIn(said(s), last[0])
                # Six attempts, each with its address (without the start time) and outcome.
                attempts = [re.search(r"start attempt (\d) failed: (\S+): (.*)$", line)
                            for line in log_lines(s)]
                attempts = [m.groups() for m in attempts if m]
                addresses = [server + "/apps/desk/index.html" for server in s.servers] * 2
                self.assertEqual([(n, a) for n, a, _ in attempts],
                                 [(str(i + 1), a) for i, a in enumerate(addresses)])
                for _, _, outcome in attempts:
                    self.assertTrue(outcome.startswith(logged), outcome)
                s.close()


class LogFileTest(ShellTestCase):

    def test_the_log_file_is_private_and_its_level_is_chosen(self):
        configured = page("window.orv = '800;500;200;100;-260;10;clWhite;0;0';"
                          "report({port: location.port});")
        for level, info_kept in (("info", True), ("warning", False)):
            with self.subTest(level=level):
                s = self.shell(configured, start=False)
                s.servers = ["http://127.0.0.1:%d" % free_port()] + s.servers[1:]
                s.start("--log-level", level)
                s.wait_reports(timeout=60)
                folder = os.path.join(s.home, ".local", "state", "OrvDesk")
                path = os.path.join(folder, "orvdesk.log")
                # The configured attempt is logged right after the page has reported.
                wait_for(lambda: os.path.exists(path) and not info_kept or
                         any("start attempt 2:" in line for line in log_lines(s)), 20,
                         what="the configured attempt in the log")
                self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
                text = "\n".join(log_lines(s))
                self.assertEqual("start attempt 1 failed: %s/apps/desk/index.html: connection "
                                 "refused" % s.servers[0] in text, info_kept, text)
                self.assertEqual("start attempt 2: %s/apps/desk/index.html: configured"
                                 % s.servers[1] in text, info_kept, text)
                # Never the start time the addresses carry.
                self.assertNotIn("?t=", text)
                s.close()


if __name__ == "__main__":
    unittest.main()
