"""The installed program: `cmake --install` lays out a tree under a fresh prefix, and the
program started from there finds the installed web extension (its page gets window.external),
not the build tree's. Where cpack and dpkg-deb are there, the Debian package built from the
same build names the runtime packages it needs."""

import configparser
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import ShellTestCase, page  # noqa: E402

BUILD = os.path.dirname(os.path.abspath(harness.ORVDESK))


class InstallTest(ShellTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prefix = tempfile.mkdtemp(prefix="orvinst-")
        installed = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                                   capture_output=True, text=True)
        if installed.returncode != 0:
            cls.tearDownClass()
            raise RuntimeError("cmake --install failed:\n" + installed.stdout + installed.stderr)
        cls.program = os.path.join(cls.prefix, "bin", "orvdesk")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)
        super().tearDownClass()

    def test_layout_and_menu_entry(self):
        self.assertTrue(os.access(self.program, os.X_OK))
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "bin", "webext")))
        # The shell's texts, where the installed program looks for them (bin/../share/locale);
        # none beside the program, where the build tree keeps its own.
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "bin", "locale")))
        for language in ("en", "zh_CN"):
            catalogue = os.path.join(self.prefix, "share", "locale", language, "LC_MESSAGES",
                                     "orvdesk.mo")
            self.assertGreater(os.path.getsize(catalogue), 0)
        extensions = glob.glob(os.path.join(self.prefix, "lib*", "**", "orvdesk",
                                            "web-extensions", "libOrvWebExtension.so"),
                               recursive=True)
        self.assertEqual(len(extensions), 1, extensions)

        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(self.prefix, "share", "applications", "orvdesk.desktop"))
        desktop = entry["Desktop Entry"]
        self.assertEqual(desktop["Type"], "Application")
        self.assertEqual(desktop["Exec"].split()[0], "orvdesk")
        self.assertEqual(desktop["StartupWMClass"], "OrvDesk")
        icons = os.path.join(self.prefix, "share", "icons", "hicolor")
        for icon in ("scalable/apps/orvdesk.svg", "48x48/apps/orvdesk.png",
                     "128x128/apps/orvdesk.png"):
            self.assertTrue(os.path.getsize(os.path.join(icons, icon)) > 0, icon)
            self.assertEqual(os.path.splitext(icon)[0].split("/")[-1], desktop["Icon"])

        # The example configuration beside the documentation: the keys the program reads.
        example = configparser.ConfigParser(interpolation=None)
        example.optionxform = str
        example.read(os.path.join(self.prefix, "share", "doc", "orvdesk", "orvdesk.conf.example"))
        self.assertTrue(example["Deployment"]["Servers"].startswith("https://"))
        self.assertTrue(os.path.exists(os.path.join(self.prefix, "share", "doc", "orvdesk",
                                                    "configuration.md")))

        out = subprocess.run([self.program, "--version"], capture_output=True, text=True,
                             timeout=30)
        self.assertEqual(out.returncode, 0)
        self.assertRegex(out.stdout.strip(), r"^orvdesk \d+\.\d+\.\d+$")

    def test_installed_program_gives_pages_the_external_object(self):
        patcher = mock.patch.object(harness, "ORVDESK", self.program)
        patcher.start()
        self.addCleanup(patcher.stop)
        s = self.shell(page("""
            report({fn: typeof external.OrvReg,
                    write: external.OrvReg('installed', 'yes'),
                    read: external.OrvReg('installed', '')});
        """), start=False)
        s.env.pop("ORVDESK_WEBEXT_DIR", None)
        s.start()
        self.assertEqual(os.readlink("/proc/%d/exe" % s.proc.pid), self.program)
        r = s.wait_reports(1)[0]
        self.assertEqual(r, {"fn": "function", "write": True, "read": "yes"})

    @unittest.skipUnless(shutil.which("cpack") and shutil.which("dpkg-deb"),
                         "needs cpack and dpkg-deb")
    def test_debian_package_names_its_dependencies(self):
        out = tempfile.mkdtemp(prefix="orvdeb-")
        self.addCleanup(shutil.rmtree, out, True)
        built = subprocess.run(["cpack", "-G", "DEB", "--config",
                                os.path.join(BUILD, "CPackConfig.cmake"), "-B", out],
                               capture_output=True, text=True)
        self.assertEqual(built.returncode, 0, built.stdout + built.stderr)
        debs = glob.glob(os.path.join(out, "orvdesk_*.deb"))
        self.assertEqual(len(debs), 1, os.listdir(out))

        def field(name):
            return subprocess.run(["dpkg-deb", "-f", debs[0], name], capture_output=True,
                                  text=True, check=True).stdout
        depends = {re.split(r"[\s(]", d.strip())[0] for d in field("Depends").split(",")}
        for package in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libsqlite3-0", "libcurl4",
                        "libjpeg62-turbo", "libx11-6", "libxtst6"):
            self.assertIn(package, depends)
        self.assertIn("libreoffice-calc", field("Recommends"))
        files = subprocess.run(["dpkg-deb", "-c", debs[0]], capture_output=True, text=True,
                               check=True).stdout
        for path in ("./usr/bin/orvdesk", "/orvdesk/web-extensions/libOrvWebExtension.so",
                     "./usr/share/applications/orvdesk.desktop",
                     "./usr/share/locale/zh_CN/LC_MESSAGES/orvdesk.mo"):
            self.assertIn(path, files)


if __name__ == "__main__":
    unittest.main()
