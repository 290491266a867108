"""The program's command line, without a display: help, errors with the usage, --version,
--call (arguments that begin with "-" included) and the registration switches."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import ORVDESK  # noqa: E402


class CommandLineTest(unittest.TestCase):

    def setUp(self):
        home = tempfile.mkdtemp(prefix="orvcl-")
        self.addCleanup(shutil.rmtree, home, True)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config",
                        XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache",
                        DBUS_SESSION_BUS_ADDRESS="disabled:")

    def run_program(self, *args):
        return subprocess.run([ORVDESK] + list(args), env=self.env, capture_output=True,
                              text=True, timeout=30)

    def test_help_lists_the_options_and_succeeds_without_a_display(self):
        for flag in ("--help", "-h", "-?"):
            with self.subTest(flag=flag):
                out = self.run_program(flag)
                self.assertEqual(out.returncode, 0, out.stderr)
                for option in ("--servers", "--attempt-timeout", "--call", "--version",
                               "--display", "--log-level"):
                    self.assertIn(option, out.stdout)

    def test_wrong_command_lines_fail_with_the_usage(self):
        for args, message in ((["--bogus"], "Unknown option --bogus"),
                              (["--attempt-timeout", "soon"], "soon"),
                              (["--attempt-timeout=-1"], "--attempt-timeout"),
                              # Its milliseconds would not fit: no bound, or 0.7 s.
                              (["--attempt-timeout", "2147484"], "from 0 to 2147483"),
                              (["--attempt-timeout", "4294968"], "from 0 to 2147483"),
                              (["--servers"], "Missing argument"),
                              (["stray"], 'unexpected argument "stray"'),
                              (["--call"], "--call needs"),
                              (["--log-level", "loud"], '--log-level takes error, warning, '
                                                        'info or debug, not "loud"')):
            with self.subTest(args=args):
                out = self.run_program(*args)
                self.assertEqual(out.returncode, 2)
                self.assertIn(message, out.stderr)
                self.assertIn("Usage:", out.stderr)
                self.assertEqual(out.stdout, "")

    def test_version_call_and_registration_switches(self):
        out = self.run_program("--version")
        self.assertEqual(out.returncode, 0)
        self.assertRegex(out.stdout.strip(), r"^orvdesk \S+$")
        # Options end at the method name: "-1" and "--version" after it are arguments.
        self.assertEqual(self.run_program("--call", "OrvReg", "minus", "-1").stdout.strip(),
                         "true")
        self.assertEqual(self.run_program("--servers", "http://x", "--call", "OrvReg", "minus",
                                          "").stdout.strip(), '"-1"')
        self.assertEqual(self.run_program("--call", "OrvReg", "flag", "--version").returncode, 0)
        self.assertEqual(self.run_program("--call", "OrvReg", "flag", "").stdout.strip(),
                         '"--version"')
        # Numbers of every size arrive whole, as a page's numbers do.
        for arg, stored in (("#2147483648", '"2147483648"'), ("#-2147483649", '"-2147483649"'),
                            ("#13800000000", '"13800000000"'), ("#0.5", '"0.5"'),
                            ("#1e21", '"1e+21"'), ("#-7", '"-7"')):
            with self.subTest(number=arg):
                self.assertEqual(self.run_program("--call", "OrvReg", "n", arg).stdout, "true\n")
                self.assertEqual(self.run_program("--call", "OrvReg", "n", "").stdout,
                                 stored + "\n")
        out = self.run_program("--call", "OrvReg", "n", "#12abc")
        self.assertEqual((out.returncode, out.stdout), (2, ""))
        self.assertIn('"#12abc" is no number', out.stderr)
        # A switch among a method's arguments is data: stored as given.
        out = self.run_program("--call", "OrvReg", "greeting", "/regserver")
        self.assertEqual((out.returncode, out.stdout), (0, "true\n"))
        self.assertEqual(self.run_program("--call", "OrvReg", "greeting", "").stdout,
                         '"/regserver"\n')
        for switch in ("/regserver", "-UnRegServer", "/REGSERVERPERUSER", "-unregserverperuser"):
            with self.subTest(switch=switch):
                out = self.run_program("--servers", "http://x", switch)
                self.assertEqual((out.returncode, out.stdout, out.stderr), (0, "", ""))

    def test_calls_that_need_the_window_fail_with_their_error(self):
        # Without a window there is nothing to run a window command, a setting or an
        # insertion on, nor a browser for the loader and the progress downloads: the call
        # prints the page's error (E_NOTIMPL) and fails, never "undefined".
        cases = ((["OrvForm", "pin"], "OrvForm needs the shell's window."),
                 (["OrvSet", "mode", "line"], "OrvSet needs the shell's window."),
                 (["OrvInsert", "a,b"], "OrvInsert needs the shell's window."),
                 (["OrvLoader", "http://127.0.0.1:1/", "done"],
                  "OrvLoader needs the shell's window."),
                 (["OrvDownload2", "http://127.0.0.1:1/", "f.txt", "#-1", "b", "w", "e"],
                  "OrvDownload2 needs the shell's window."),
                 (["OrvDownload3", "http://127.0.0.1:1/", "f.txt", "b", "w", "e"],
                  "OrvDownload3 needs the shell's window."))
        for args, message in cases:
            with self.subTest(method=args[0]):
                out = self.run_program("--call", *args)
                self.assertEqual(out.returncode, 1, out.stdout)
                self.assertEqual(out.stdout, "error -2147467263: %s\n" % message)
        # Nothing was written: the settings the page would change stay unset.
        self.assertEqual(self.run_program("--call", "OrvReg", "insertMode", "").stdout, '""\n')


if __name__ == "__main__":
    unittest.main()
