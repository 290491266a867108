"""The developer option for the page's authors, in the real window: with --developer, F12
docks the engine's inspector inside the window and F5 reloads the page; without it neither key
does anything, and the context menu offers no inspector."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ShellTestCase, page, shell_window, wait_for  # noqa: E402

CONFIG = "800;500;200;100;-260;10;clWhite;0;0;300;600"

# Reports each load with the page's height, every change of that height, and each "x" typed:
# the "x" marks that the keys pressed before it have been handled.
PAGE = """
var orv = '%s';
report({load: true});
addEventListener('resize', function () { report({height: innerHeight}); });
addEventListener('keydown', function (e) { if (e.key === 'x') report({typed: true}); });
(function ready() {
  // The page's own height follows the window's a little later.
  if (external.OrvSet('bounds', '') !== '240,262,800,500' || innerHeight !== 500) {
    setTimeout(ready, 50);
    return;
  }
  external.OrvForm('focus');
  report({ready: true, height: innerHeight});
})();
""" % CONFIG


def keys(s, *names):
    subprocess.run(["xdotool", "key", "--window", shell_window(s)] + list(names), env=s.env,
                   check=True)


class DeveloperToolsTest(ShellTestCase):

    def focused_shell(self, *extra):
        s = self.shell(page(PAGE), start=False)
        s.start(*extra)
        s.wait_reports(1, where=lambda r: r.get("ready"))
        wid = shell_window(s)
        subprocess.run(["xdotool", "windowactivate", "--sync", wid], env=s.env, check=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=s.env, check=True)
        return s

    def loads(self, s):
        return len([r for r in s.reports() if r.get("load")])

    def heights(self, s):
        """The page's heights since it was ready (the first comes before the configuration)."""
        rs = s.reports()
        start = next(i for i, r in enumerate(rs) if r.get("ready"))
        return [r["height"] for r in rs[start:] if "height" in r]

    def test_without_the_option_no_key_inspects_or_reloads(self):
        s = self.focused_shell()
        keys(s, "F12", "ctrl+shift+i", "F5", "ctrl+r", "x")
        s.wait_reports(1, where=lambda r: r.get("typed"))
        self.assertEqual(self.loads(s), 1)
        self.assertEqual(set(self.heights(s)), {500})
        self.assertNotIn("inspector", s.log_text().lower())

    def test_with_the_option_f12_docks_the_inspector_and_f5_reloads(self):
        s = self.focused_shell("--developer")
        keys(s, "F12")
        # Docked inside the window: the page keeps less of the window's height.
        self.assertEqual(set(self.heights(s)), {500})
        wait_for(lambda: min(self.heights(s)) < 500, 30, what="the inspector in the window")
        self.assertEqual(self.loads(s), 1)
        # Only the shell's own window: the inspector is no window of its own.
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "OrvDesk"],
                             env=s.env, capture_output=True, text=True).stdout.split()
        self.assertEqual(ids, [shell_window(s)])
        keys(s, "F5")
        wait_for(lambda: self.loads(s) == 2, 30, what="the reload")


CONSOLE_PAGE = """
var orv = '%s';
console.log('hello', {a: 1, b: [2, 'x']}, 3);
console.warn(undefined, null);
var cycle = {}; cycle.self = cycle;
console.error(cycle);
report({handler: !!(window.webkit && window.webkit.messageHandlers &&
                    window.webkit.messageHandlers.orvdeskConsole)});
setTimeout(function () { throw new TypeError('not caught'); }, 0);
setTimeout(function () { console.info('done'); report({done: true}); }, 50);
""" % CONFIG


class ConsoleLogTest(ShellTestCase):

    def test_console_lines_reach_the_log_with_objects_as_json(self):
        s = self.shell(page(CONSOLE_PAGE), start=False)
        s.env["ORVDESK_CONSOLE"] = "1"   # as the harness sets it anyway
        s.start()
        s.wait_reports(1, where=lambda r: r.get("done"))
        # The program's log file has the relayed lines; standard error only the engine's own.
        wait_for(lambda: "page console info: done" in s.program_log(), 10, what="the last line")
        log = s.program_log()
        self.assertIn('page console log: hello {"a":1,"b":[2,"x"]} 3\n', log)
        self.assertIn("page console warn: undefined null\n", log)
        self.assertIn("page console error: [object Object]\n", log)
        self.assertIn("page console uncaught: TypeError: not caught", log)

    def test_without_the_variable_nothing_is_relayed(self):
        s = self.shell(page(CONSOLE_PAGE), start=False)
        del s.env["ORVDESK_CONSOLE"]   # the harness sets it for every other test
        s.start()
        r = s.wait_reports(1, where=lambda r: "handler" in r)[0]
        s.wait_reports(1, where=lambda r: r.get("done"))
        self.assertIs(r["handler"], False)
        self.assertNotIn("page console", s.log_text())


if __name__ == "__main__":
    unittest.main()
