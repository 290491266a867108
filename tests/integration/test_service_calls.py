"""The page's service calls in the real window: file tests and deletion, the open and save
dialogs driven by synthesised keys, the blocking download, and program start."""

import json
import os
import re
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))

from harness import ShellTestCase, page, wait_for  # noqa: E402
from orv_test_server import pattern_bytes  # noqa: E402

# A program that writes the arguments it was given, NUL-separated, into a file of its own
# (one per run), so a test can see exactly what arrived.
ARGS_PROGRAM = """#!/bin/sh
out="%s/run-$$"
: > "$out.tmp"
for a in "$@"; do printf '%%s\\0' "$a" >> "$out.tmp"; done
mv "$out.tmp" "$out"
"""


def js(value):
    """A value as a script literal."""
    return json.dumps(value)


def read_runs(folder):
    """The argument lists of every run of ARGS_PROGRAM that wrote into the folder."""
    runs = []
    for name in sorted(os.listdir(folder)):
        if name.startswith("run-") and not name.endswith(".tmp"):
            with open(os.path.join(folder, name), "rb") as f:
                runs.append([a.decode() for a in f.read().split(b"\0")[:-1]])
    return runs


def install_program(path, out_dir):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.makedirs(out_dir, exist_ok=True)
    with open(path, "w") as f:
        f.write(ARGS_PROGRAM % out_dir)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


class FilesTest(ShellTestCase):

    def test_exists_and_delete(self):
        s = self.shell(start=False)
        os.makedirs(os.path.join(s.data_dir, "folder"))
        with open(os.path.join(s.data_dir, "here.txt"), "w") as f:
            f.write("x")
        other = os.path.join(s.dir, "other") + "/"
        os.makedirs(other)
        with open(other + "there.txt", "w") as f:
            f.write("y")
        s.write("apps/desk/index.html", page("""
            var other = %s;
            report({
              exists: external.OrvFileExists('here.txt', -1),
              prefixed: external.OrvFileExists('there.txt', other),
              absolute: external.OrvFileExists(other + 'there.txt', 5),
              folder: external.OrvFileExists('folder', -1),
              missing: external.OrvFileExists('missing.txt', -1),
              noDir: external.OrvFileExists('here.txt', undefined),
              deleted: external.OrvDeleteFile('here.txt'),
              deletedAgain: external.OrvDeleteFile('here.txt'),
              existsAfter: external.OrvFileExists('here.txt', -1),
              deleteFolder: external.OrvDeleteFile('folder'),
              deleteMissing: external.OrvDeleteFile('missing.txt'),
              // A file the system refuses to delete, even for the superuser.
              refused: external.OrvDeleteFile('/proc/version'),
              otherKind: external.OrvDialog('Open', '', '', '', -1)
            });
        """ % js(other)))
        s.start()
        r = s.wait_reports(1)[0]
        self.assertEqual(r, {"exists": True, "prefixed": True, "absolute": True,
                             "folder": False, "missing": False, "noDir": False,
                             "deleted": True, "deletedAgain": "", "existsAfter": False,
                             "deleteFolder": "", "deleteMissing": "", "refused": False})
        self.assertFalse(os.path.exists(os.path.join(s.data_dir, "here.txt")))
        self.assertTrue(os.path.isdir(os.path.join(s.data_dir, "folder")))


class DialogTest(ShellTestCase):
    """The page opens a dialog; the test finds it by its title and types into it."""

    def dialog_shell(self, script):
        s = self.shell(start=False)
        # English titles and labels, whatever the machine's language.
        s.env.update({"LANG": "C.UTF-8", "LANGUAGE": "", "LC_ALL": "C.UTF-8"})
        s.files = os.path.join(s.dir, "my files")
        os.makedirs(s.files)
        s.write("apps/desk/index.html", page(script.replace("FILES", js(s.files + "/"))))
        return s

    def xdotool(self, *args):
        env = dict(os.environ, DISPLAY=self.display.name)
        return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True,
                              text=True).stdout.split()

    def wait_windows(self, title, count, s, gone=()):
        """The ids of the shown windows with this title, once there are `count` of them (none of
        them one of `gone`, the windows of an earlier call that may still be going)."""
        def found():
            s.check_running()
            ids = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title)
            return ids if len(ids) == count and not set(ids) & set(gone) else None
        return wait_for(found, 30, interval=0.1, what="%d window(s) '%s'" % (count, title))

    def keys(self, window, *keys):
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", "--clearmodifiers", *keys)

    def type_text(self, window, text):
        """Types the text key by key (ASCII letters, digits, blanks and path characters)."""
        names = {" ": "space", "/": "slash", ".": "period", "-": "minus", "_": "underscore"}
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", "--delay", "20", *[names.get(c, c) for c in text])

    def choose_path(self, window, path):
        """Types a path into the chooser's location entry and confirms it."""
        self.keys(window, "ctrl+l")
        self.xdotool("key", "ctrl+a")
        self.type_text(window, path)
        self.xdotool("key", "Return")

    def test_open_one_file_with_a_space_and_cancel(self):
        s = self.dialog_shell("""
            report({one: external.OrvDialog('open', 'Text files|*.txt;*.csv|All|*.*', 'txt',
                                             '', FILES)});
            report({cancelled: external.OrvDialog('open', '', '', '', -1)});
        """)
        with open(os.path.join(s.files, "a b.txt"), "w") as f:
            f.write("x")
        s.start()
        window = self.wait_windows("Open", 1, s)[0]
        self.choose_path(window, os.path.join(s.files, "a b.txt"))
        r = s.wait_reports(1)[0]
        self.assertEqual(r, {"one": '"%s/a b.txt"' % s.files})

        window = self.wait_windows("Open", 1, s, gone=[window])[0]
        # Modal on the shell's own window.
        props = subprocess.run(["xprop", "-id", window, "WM_TRANSIENT_FOR", "_NET_WM_STATE"],
                               env=dict(os.environ, DISPLAY=self.display.name),
                               capture_output=True, text=True).stdout
        self.assertIn("_NET_WM_STATE_MODAL", props)
        owner = int(re.search(r"window id # (0x[0-9a-f]+)", props).group(1), 16)
        shell_windows = self.xdotool("search", "--onlyvisible", "--class", "OrvDesk")
        self.assertIn(owner, {int(w) for w in shell_windows if w != window})
        self.keys(window, "Escape")
        r = s.wait_reports(2)[1]
        self.assertEqual(r, {"cancelled": ""})

    def test_open_two_files(self):
        s = self.dialog_shell("""
            report({two: external.OrvDialog('open', 'Text|*.TXT', '1', '', FILES)});
        """)
        # The filter shows the .txt files only, whatever the case of their extension.
        for name in ("one.txt", "three.csv", "two.TXT"):
            with open(os.path.join(s.files, name), "w") as f:
                f.write(name)
        s.start()
        window = self.wait_windows("Open", 1, s)[0]

        # The folder's listing arrives after the dialog shows: select all until it takes.
        def chosen():
            if not s.reports():
                self.keys(window, "ctrl+a")
                self.keys(window, "Return")
            return s.reports()
        r = wait_for(chosen, 30, interval=0.5, what="two files chosen")[0]
        self.assertEqual(r, {"two": '"%s/one.txt";"%s/two.TXT"' % (s.files, s.files)})

    def test_save_asks_before_replacing_and_appends_the_default_extension(self):
        s = self.dialog_shell("""
            report({replaced: external.OrvDialog('save', 'CSV|*.csv', 'csv', 'report', FILES)});
            report({typed: external.OrvDialog('save', 'CSV|*.csv', 'csv', '', FILES)});
            report({own: external.OrvDialog('save', '', 'csv', 'data.txt', FILES)});
        """)
        with open(os.path.join(s.files, "report.csv"), "w") as f:
            f.write("old")
        s.start()

        # "report" becomes report.csv, which exists: the question comes, with the dialog's
        # title. Declined, the dialog stays; accepted, the name comes back.
        window = self.wait_windows("Save As", 1, s)[0]
        self.keys(window, "Return")
        question = [w for w in self.wait_windows("Save As", 2, s) if w != window][0]
        self.keys(question, "Escape")
        self.wait_windows("Save As", 1, s, gone=[question])
        self.assertEqual(s.reports(), [])
        self.keys(window, "Return")
        question = [w for w in self.wait_windows("Save As", 2, s) if w != window][0]
        self.keys(question, "Return")
        r = s.wait_reports(1)[0]
        self.assertEqual(r, {"replaced": os.path.join(s.files, "report.csv")})

        # A typed name without an extension gets the default one; the path (with its blank)
        # is never quoted.
        window = self.wait_windows("Save As", 1, s, gone=[window, question])[0]
        self.type_text(window, "newname")

        # The chooser may still be looking at the typed name when the first Return comes:
        # confirm until it takes.
        def saved():
            if len(s.reports()) < 2 and window in self.xdotool("search", "--onlyvisible",
                                                               "--name", "^Save As$"):
                self.keys(window, "Return")
            return len(s.reports()) >= 2 and s.reports()
        r = wait_for(saved, 30, interval=0.5, what="the typed name saved")[1]
        self.assertEqual(r, {"typed": os.path.join(s.files, "newname.csv")})

        # A name with an extension of its own keeps it; no question for a new file.
        window = self.wait_windows("Save As", 1, s, gone=[window])[0]
        self.keys(window, "Return")
        r = s.wait_reports(3)[2]
        self.assertEqual(r, {"own": os.path.join(s.files, "data.txt")})
        with open(os.path.join(s.files, "report.csv")) as f:
            self.assertEqual(f.read(), "old")   # the dialog itself writes nothing


class DownloadTest(ShellTestCase):

    def test_downloads(self):
        s = self.shell(start=False)
        other = os.path.join(s.dir, "other") + "/"
        os.makedirs(other)
        s.write("apps/desk/index.html", page("""
            var other = %s;
            var big = '/_t/bytes?n=300000&seed=3';
            var r = {
              redirected: external.OrvDownload('/_t/redirect?to=' + encodeURIComponent(big),
                                               'r.bin', -1),
              chunked: external.OrvDownload('/_t/chunked?n=5000&chunk=700', 'c.bin', other),
              notFound: external.OrvDownload('/_t/status?code=404', 'nf.bin', -1),
              noFolder: external.OrvDownload('/_t/bytes?n=10', 'no/such/x.bin', -1),
              reset: external.OrvDownload('/_t/reset?n=100000&after=30000', 'reset.bin', -1),
              short: external.OrvDownload('/_t/wronglen?n=100&claim=200', 'short.bin', -1),
              keepWrite: external.OrvWriteFile2('keep.bin', 'kept'),
              keepFailed: external.OrvDownload('/_t/reset?n=100000&after=10', 'keep.bin', -1),
              // Written as a person writes it: a space and non-ASCII text, percent-encoded on
              // the way as a browser would.
              spaced: external.OrvDownload('/files/a b 中文.txt', 'spaced.txt', -1),
              echo: external.OrvDownload('/_t/echo?q=a b 中', 'echo.json', -1),
              // A Dir that names no folder: no file anywhere, not in the working folder.
              noSuchDir: external.OrvDownload('/_t/bytes?n=10', 'nodir.bin', -5),
              noSuchDirExists: external.OrvFileExists('nodir.bin', -5)
            };
            var ends = [];
            function onEnd(p) { ends.push(p); }
            external.OrvDownload2('/_t/bytes?n=10', 'nodir2.bin', -5, '', '', 'onEnd');
            external.OrvDownload2('/files/a b 中文.txt', 'spaced2.txt', -1, '', '', 'onEnd');
            r.progressSpaced = ends.slice(1);
            r.progressNoDir = ends[0];
            r.echoTarget = JSON.parse(external.OrvReadFile2('echo.json')).target;
            report(r);
        """.replace("'/_t/", "location.origin + '/_t/").replace("'/files/",
                                                                 "location.origin + '/files/")
            % js(other)))
        s.write("files/a b 中文.txt", "spaced text")
        cwd = os.path.join(s.dir, "working folder")
        os.makedirs(cwd)
        s.start(cwd=cwd)
        r = s.wait_reports(1)[0]
        self.assertEqual(r.pop("echoTarget"), "/_t/echo?q=a%20b%20%E4%B8%AD")
        self.assertEqual(r.pop("progressNoDir"), "")
        self.assertEqual((r.pop("noSuchDir"), r.pop("noSuchDirExists")), (False, False))
        self.assertEqual(os.listdir(cwd), [])
        self.assertEqual(r.pop("progressSpaced"), [os.path.join(s.data_dir, "spaced2.txt")])
        self.assertEqual(r, {"redirected": True, "chunked": True, "notFound": False,
                             "noFolder": False, "reset": False, "short": False,
                             "keepWrite": True, "keepFailed": False, "spaced": True,
                             "echo": True})
        with open(os.path.join(s.data_dir, "spaced.txt")) as f:
            self.assertEqual(f.read(), "spaced text")
        with open(os.path.join(s.data_dir, "r.bin"), "rb") as f:
            self.assertEqual(f.read(), pattern_bytes(300000, 3))
        with open(other + "c.bin", "rb") as f:
            self.assertEqual(f.read(), pattern_bytes(5000))
        with open(os.path.join(s.data_dir, "keep.bin")) as f:
            self.assertEqual(f.read(), "kept")
        # The failed downloads left nothing behind, no partial target and no temporary file.
        files = [n for n in os.listdir(s.data_dir) if os.path.isfile(os.path.join(s.data_dir, n))]
        self.assertEqual(sorted(files), ["echo.json", "keep.bin", "r.bin", "spaced.txt",
                                         "spaced2.txt"])
        self.assertEqual(os.listdir(other), ["c.bin"])


class ProgramStartTest(ShellTestCase):

    def test_program_arguments_arrive_intact(self):
        s = self.shell(start=False)
        runs = os.path.join(s.dir, "runs")
        # Blanks and metacharacters in the program's own name and folder, too.
        folder = os.path.join(s.dir, "my programs; $(x)") + "/"
        install_program(folder + "show 'args'.sh", runs)
        params = ('plain "two words" \'single $HOME\' "say \\"hi\\"" $(touch pwned) ; '
                  'touch pwned2 | cat && echo `id` > redirect *')
        s.write("apps/desk/index.html", page("""
            var folder = %s, params = %s;
            report({
              started: external.OrvShellExe('open', "show 'args'.sh", params, folder, 1),
              bare: external.OrvShellExe('', "show 'args'.sh", '', folder, undefined),
              missing: external.OrvShellExe('open', 'missing.sh', '', folder, 1),
              noFolder: external.OrvShellExe('open', 'x.sh', '', folder + 'nothing/', 1),
              textShow: external.OrvShellExe('open', "show 'args'.sh", 'text', folder, 'abc'),
              nullShow: external.OrvShellExe('open', "show 'args'.sh", 'null', folder, null),
              print: external.OrvShellExe('print', "show 'args'.sh", '', folder, 1),
              runas: external.OrvShellExe('runas', "show 'args'.sh", '', folder, 1)
            });
        """ % (js(folder), js(params))))
        s.start()
        r = s.wait_reports(1)[0]
        self.assertGreater(r.pop("started"), 32)
        self.assertGreater(r.pop("bare"), 32)
        self.assertEqual(r, {"missing": 2, "noFolder": 3, "textShow": -1, "nullShow": -1,
                             "print": 31, "runas": 5})
        got = wait_for(lambda: len(read_runs(runs)) >= 2 and read_runs(runs), 30,
                       what="two runs of the program")
        self.assertCountEqual(got, [
            ["plain", "two words", "single $HOME", 'say "hi"', "$(touch", "pwned)", ";",
             "touch", "pwned2", "|", "cat", "&&", "echo", "`id`", ">", "redirect", "*"],
            []])
        for name in ("pwned", "pwned2", "redirect"):
            for where in (s.dir, folder, s.home):
                self.assertFalse(os.path.exists(os.path.join(where, name)), name)

    def test_documents_and_folders_open_with_the_default_application(self):
        s = self.shell(start=False)
        runs = os.path.join(s.dir, "runs")
        viewer = os.path.join(s.dir, "viewer", "orvtest-viewer")
        install_program(viewer, runs)
        # The test's own desktop: one application, the default for text and for folders.
        apps = os.path.join(s.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "orvtest-viewer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=OrvTest Viewer\n"
                    "Exec=%s %%f\nMimeType=text/plain;inode/directory;\nNoDisplay=true\n"
                    % viewer)
        os.makedirs(s.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(s.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/plain=orvtest-viewer.desktop\n"
                    "inode/directory=orvtest-viewer.desktop\n")
        os.makedirs(os.path.join(s.data_dir, "docs"))
        with open(os.path.join(s.data_dir, "notes; $(x).txt"), "w") as f:
            f.write("some notes\n")
        # Documents with the execute bit (as every file on a FAT, NTFS or CIFS mount has it)
        # whose text is a command: opened with their application, never run.
        marker = os.path.join(s.dir, "ran")
        for name in ("table.csv", "commands.txt"):
            path = os.path.join(s.data_dir, name)
            with open(path, "w") as f:
                f.write("touch '%s'\n" % marker)
            os.chmod(path, 0o755)
        s.write("apps/desk/index.html", page("""
            report({
              open: external.OrvShellExe('open', 'notes; $(x).txt', 'ignored', -1, 1),
              edit: external.OrvShellExe('edit', 'notes; $(x).txt', '', -1, 1),
              folder: external.OrvShellExe('explore', 'docs', '', -1, 3),
              csv: external.OrvShellExe('open', 'table.csv', '', -1, 1),
              txt: external.OrvShellExe('', 'commands.txt', '', -1, 1),
              missing: external.OrvShellExe('open', 'none.txt', '', -1, 1)
            });
        """))
        s.start()
        r = s.wait_reports(1)[0]
        for key in ("open", "edit", "folder", "csv", "txt"):
            self.assertGreater(r.pop(key), 32, key)
        self.assertEqual(r, {"missing": 2})
        got = wait_for(lambda: len(read_runs(runs)) >= 5 and read_runs(runs), 30,
                       what="five runs of the viewer")
        document = os.path.join(s.data_dir, "notes; $(x).txt")
        self.assertCountEqual(got, [[document], [document], [os.path.join(s.data_dir, "docs")],
                                    [os.path.join(s.data_dir, "table.csv")],
                                    [os.path.join(s.data_dir, "commands.txt")]])
        self.assertFalse(os.path.exists(marker))


if __name__ == "__main__":
    unittest.main()
