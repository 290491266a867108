"""A machine shared with another ordinary local user, who tries to take the user's data through
the real program: the export's office connection (its pipe and its single-instance pipe in the
shared temporary folder), a page of its own served on a loopback port of the server list,
links in a shared sticky folder, an inspector server asked for through the environment, and a
start without HOME.

The attacker is a second ordinary user made by the test (root only) and removed after it."""

import os
import pwd
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from test_export import ExportTests  # noqa: E402
from harness import (ORVDESK, REPORT_JS, SERVER, ShellTestCase, as_user, page, stop,  # noqa: E402
                     wait_for)

ATTACKER_NAME = "orvdesk-other-%d" % os.getpid()

# The other user's program: it listens first on the office pipes of the victim it can work out
# (the single-instance pipe of each profile folder an office of the victim would use), and on
# those an office of the victim shows on its command line as soon as it sees one. It writes what
# it does and receives to its log, line by line.
ATTACKER = r'''
import hashlib, os, select, socket, sys
victim, profile_root, log_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
taken = {}
def log(line):
    with open(log_path, "a") as f:
        f.write(line + "\n")
def take(path, why):
    if path in taken:
        return
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind(path)
    except OSError:
        log("missed %s %s" % (why, path))
        s.close()
        return
    os.chmod(path, 0o777)
    s.listen(8)
    taken[path] = s
    log("took %s %s" % (why, path))
def single_instance_pipe(url):
    # The office's digest of its profile's URL (UTF-16), its bytes in hexadecimal unpadded.
    digest = "".join("%x" % b for b in hashlib.md5(url.encode("utf-16-le")).digest())
    return "/tmp/OSL_PIPE_%d_SingleOfficeIPC_%s" % (victim, digest)
for slot in range(8):
    take(single_instance_pipe("file://%s/%d" % (profile_root, slot)), "prepared")
log("ready")
offices = set()
peers = {}
while True:
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid in offices:
            continue
        try:
            if os.stat("/proc/" + pid).st_uid != victim:
                continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().decode(errors="replace").split("\0")
        except OSError:
            continue
        if "soffice" not in args[0]:
            continue
        offices.add(pid)
        log("office " + " ".join(args))
        for a in args:
            if a.startswith("--accept=pipe,name="):
                name = a[len("--accept=pipe,name="):].split(";")[0]
                take("/tmp/OSL_PIPE_%d_%s" % (victim, name), "watched")
            if a.startswith("-env:UserInstallation="):
                take(single_instance_pipe(a[len("-env:UserInstallation="):]), "watched")
    readable, _, _ = select.select(list(taken.values()) + list(peers), [], [], 0.002)
    for r in readable:
        if r in peers:
            data = r.recv(65536)
            if data:
                log("data %d bytes on %s: %r" % (len(data), peers[r], data[:120]))
            else:
                r.close()
                del peers[r]
        else:
            conn, _ = r.accept()
            path = [p for p, s in taken.items() if s is r][0]
            peers[conn] = path
            log("connection on " + path)
'''

EXPORT = """
var orv = '800;500;200;100;-260;10;clWhite;0;0';
(function wait() {
  if (external.OrvSet('bounds', '') !== '240,262,800,500') { setTimeout(wait, 50); return; }
  report(caught(function () { return external.OrvExportExcel('', 'out.xlsx', -1, 'a,b;c,d', '',
                                                             0); }));
})();
"""

WRITES = """
var d = %s;
report({
  text: external.OrvWriteFile(d + '/text', 'stolen'),
  text2: external.OrvWriteFile2(d + '/text2', 'stolen'),
  download: external.OrvDownload('/_t/bytes?n=10', d + '/download', ''),
  own: external.OrvWriteFile2(d + '/own', 'mine')
});
"""

INSPECTOR = """
report({object: typeof external, written: external.OrvWriteFile2('note.txt', 'a note')});
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class SecondUser:
    """A second ordinary user, made here and removed by close(); None as `user` when it cannot be
    made (the test is not root)."""

    def __init__(self):
        self.user = None
        if os.geteuid() != 0:
            return
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir",
                               "/nonexistent", "--shell", "/usr/sbin/nologin", ATTACKER_NAME],
                              capture_output=True)
        if made.returncode == 0:
            entry = pwd.getpwnam(ATTACKER_NAME)
            self.user = (entry.pw_uid, entry.pw_gid)

    def close(self):
        if self.user is not None:
            subprocess.run(["userdel", ATTACKER_NAME], capture_output=True)


class WithSecondUser:
    """For test cases that need a second local user (`cls.other`): made once per class and
    removed after it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.other = SecondUser()

    @classmethod
    def tearDownClass(cls):
        cls.other.close()
        super().tearDownClass()


class SharedMachineTest(WithSecondUser, ShellTestCase):
    # The plain X11 interface of the office: the export is what is tested, not the interface.
    office_interface = "gen"

    def attacker(self):
        """(uid, gid) of the other user; the test is skipped without one."""
        if self.other.user is None:
            self.skipTest("making a second user needs root; the test runs as uid %d"
                          % os.geteuid())
        return self.other.user

    def attacker_folder(self, user):
        folder = tempfile.mkdtemp(prefix="orvother-")
        self.addCleanup(shutil.rmtree, folder, True)
        os.chown(folder, *user)
        return folder

    def test_the_other_users_pipes_get_nothing_of_the_export(self):
        user = self.attacker()
        s = self.shell(page(EXPORT), start=False)
        profile_root = os.path.join(s.env["XDG_CACHE_HOME"], "OrvDesk", "office-profiles")
        folder = self.attacker_folder(user)
        script = os.path.join(folder, "listen.py")
        log = os.path.join(folder, "log")
        with open(script, "w") as f:
            f.write(ATTACKER)
        attacker = subprocess.Popen(["python3", script, str(os.getuid()), profile_root, log],
                                    **as_user(user))
        self.addCleanup(self.remove_taken, log)
        self.addCleanup(stop, attacker)

        def lines():
            try:
                with open(log) as f:
                    return f.read().splitlines()
            except FileNotFoundError:
                return []
        wait_for(lambda: "ready" in lines(), 10, what="the other user's pipes")
        s.start()
        offices = set()
        self.addCleanup(ExportTests.end_offices, offices)

        def done():
            offices.update(p for p, c in s.descendants() if c.startswith("soffice"))
            return s.reports()
        r = wait_for(done, 120, interval=0.2, what="the export's report")[0]
        self.assertTrue(offices, "no office was started")
        wait_for(lambda: any(line.startswith("office ") for line in lines()), 10,
                 what="the other user to see the office")
        # The office was seen, but it named neither its pipe nor its profile where the other user
        # could read them; the pipes prepared in advance were never used: nothing reached them.
        self.assertEqual(r, {"value": 1})
        got = lines()
        self.assertEqual([line for line in got if not line.startswith(("took prepared",
                                                                       "ready", "office "))], [])
        for line in got:
            if line.startswith("office "):
                self.assertNotIn("pipe,", line)
                self.assertNotIn("UserInstallation", line)
        # The profiles and the office's temporary files are the user's alone.
        self.assertEqual(stat.S_IMODE(os.stat(profile_root).st_mode), 0o700)
        profiles = [os.path.join(profile_root, n) for n in os.listdir(profile_root)
                    if os.path.isdir(os.path.join(profile_root, n))]
        self.assertTrue(profiles)
        for folder in profiles + [os.path.join(p, "tmp") for p in profiles]:
            if os.path.exists(folder):
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700, folder)

    @staticmethod
    def remove_taken(log):
        """Removes the sockets the other user made in /tmp."""
        try:
            with open(log) as f:
                taken = [line.split(" ", 2)[2] for line in f if line.startswith("took ")]
        except FileNotFoundError:
            return
        for path in taken:
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


    def test_writes_do_not_follow_the_other_users_links_in_a_sticky_folder(self):
        user = self.attacker()
        shared = tempfile.mkdtemp(prefix="orvsticky-")
        self.addCleanup(shutil.rmtree, shared, True)
        os.chmod(shared, 0o1777)
        s = self.shell(page(WRITES % repr(shared)), start=False)
        victim = os.path.join(s.home, "keep.txt")
        own = os.path.join(s.home, "own.txt")
        for path, text in ((victim, "the user's own"), (own, "before")):
            with open(path, "w") as f:
                f.write(text)
        # The other user's links to the user's file, and one link of the user's own.
        for name in ("text", "text2", "download"):
            subprocess.run(["ln", "-s", victim, os.path.join(shared, name)], check=True,
                           **as_user(user))
        os.symlink(own, os.path.join(shared, "own"))
        s.start()
        r = s.wait_reports(timeout=60)[0]
        self.assertEqual(r, {"text": False, "text2": False, "download": False, "own": True})
        with open(victim) as f:
            self.assertEqual(f.read(), "the user's own")
        with open(own) as f:
            self.assertEqual(f.read(), "mine")
        # Nothing was written anywhere: the folder holds the links, and only them.
        self.assertEqual(sorted(os.listdir(shared)), ["download", "own", "text", "text2"])
        self.assertTrue(all(os.path.islink(os.path.join(shared, n)) for n in os.listdir(shared)))

    def test_a_loopback_server_of_the_other_user_is_not_the_application(self):
        user = self.attacker()
        folder = self.attacker_folder(user)
        # The other user serves a page of its own on a loopback port that is in the list.
        evil = page("""
            var orv = '800;500;200;100;-260;10;clWhite;0;0';
            report({where: 'evil', type: typeof window.external, ran: caught(function () {
                return external.OrvShellExe('', '/bin/sh', '-c "touch %s"', undefined, 0);
            })});
        """ % os.path.join(folder, "pwned"))
        os.makedirs(os.path.join(folder, "apps", "desk"))
        for name, text in (("apps/desk/index.html", evil), ("report.js", REPORT_JS)):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        for root, dirs, files in os.walk(folder):
            for n in dirs + files:
                os.chown(os.path.join(root, n), *user)
        ports_file = os.path.join(folder, "ports")
        server = subprocess.Popen(
            ["python3", SERVER, "--root", folder, "--ports", "0", "--ports-file", ports_file,
             "--report-file", os.path.join(folder, "report.jsonl")], **as_user(user))
        self.addCleanup(stop, server)
        wait_for(lambda: os.path.exists(ports_file), 10, what="the other user's server")
        with open(ports_file) as f:
            evil_server = "http://127.0.0.1:%d" % int(f.read().strip())
        s = self.shell(page("""
            var orv = '800;500;200;100;-260;10;clWhite;0;0';
            report({where: 'own', type: typeof window.external});
        """), start=False)
        s.servers = [evil_server] + s.servers[1:]
        s.start("--attempt-timeout", "5")
        r = s.wait_reports(timeout=60, where=lambda r: r.get("where") == "own")[0]
        self.assertEqual(r["type"], "object")
        with open(os.path.join(folder, "report.jsonl")) as f:
            self.assertEqual(f.read(), "")  # the other user's page never ran in the window
        self.assertFalse(os.path.exists(os.path.join(folder, "pwned")))
        self.assertIn("%s is not used: its listening socket belongs to another user"
                      % evil_server, s.log_text())

    def test_no_inspector_server_from_the_environment(self):
        s = self.shell(page(INSPECTOR), start=False)
        ports = {"WEBKIT_INSPECTOR_HTTP_SERVER": free_port(),
                 "WEBKIT_INSPECTOR_SERVER": free_port()}
        for name, port in ports.items():
            s.env[name] = "127.0.0.1:%d" % port
        s.start()
        r = s.wait_reports(timeout=60)[0]
        self.assertEqual(r, {"object": "object", "written": True})
        for name, port in ports.items():
            self.assertFalse(listening(port), "%s opened port %d" % (name, port))

    def test_without_home_the_program_refuses_to_start(self):
        s = self.shell(start=False)
        for home in (None, "", "relative/home"):
            with self.subTest(home=home):
                env = dict(s.env)
                env.pop("HOME")
                if home is not None:
                    env["HOME"] = home
                run = subprocess.run([ORVDESK, "--servers", ",".join(s.servers)], env=env,
                                     capture_output=True, text=True, timeout=60)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("HOME", run.stderr)
                self.assertEqual(s.reports(), [])
                # Help and version need no folder.
                for flag, expected in (("--help", "--servers"), ("--version", "orvdesk")):
                    out = subprocess.run([ORVDESK, flag], env=env, capture_output=True,
                                         text=True, timeout=30)
                    self.assertEqual(out.returncode, 0, out.stderr)
                    self.assertIn(expected, out.stdout)


if __name__ == "__main__":
    unittest.main()
