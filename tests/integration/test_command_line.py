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
                               "--display"):
                    self.assertIn(option, out.stdout)

    def test_wrong_command_lines_fail_with_the_usage(self):
        for args, message in ((["--bogus"], "Unknown option --bogus"),
                              (["--attempt-timeout", "soon"], "soon"),
                              (["--attempt-timeout=-1"], "--attempt-timeout"),
                              (["--servers"], "Missing argument"),
                              (["stray"], 'unexpected argument "stray"'),
                              (["--call"], "--call needs")):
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
        for switch in ("/regserver", "-UnRegServer", "/REGSERVERPERUSER", "-unregserverperuser"):
            with self.subTest(switch=switch):
                out = self.run_program("--servers", "http://x", switch)
                self.assertEqual((out.returncode, out.stdout, out.stderr), (0, "", ""))


if __name__ == "__main__":
    unittest.main()
