"""Runs the real orvdesk for integration tests.

A Display (Xvfb with openbox) is shared by the tests of a module. Each Shell gets a fresh home
folder (HOME and the XDG folders), a test server of its own serving a page tree on three
loopback ports, and the orvdesk program pointed at those servers. Pages report what they saw
through the server's /_t/report endpoint; the test reads the reports back.
"""

import ctypes
import json
import os
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SERVER = os.path.join(REPO, "tests", "server", "orv_test_server.py")
PAGES = os.path.join(HERE, "pages")
ORVDESK = os.environ.get("ORVDESK_BIN", os.path.join(REPO, "build", "main", "orvdesk"))

# The helper script every test page loads: report(), and the error form of a thrown error.
REPORT_JS = """
function report(o) {
  var x = new XMLHttpRequest();
  x.open('POST', '/_t/report', false);
  x.send(JSON.stringify(o));
}
function caught(f) {
  try { return {value: f()}; } catch (e) { return {message: e.message, number: e.number}; }
}
function when(name, fn) {   // runs fn once the test has written the file `name` (Shell.write)
  var x = new XMLHttpRequest();
  x.open('GET', '/' + name + '?' + Math.random(), false);
  x.send();
  if (x.status === 200) { fn(); return; }
  setTimeout(function () { when(name, fn); }, 50);
}
"""


# WebKit's sandbox, started as root with a session bus address whose folder is "/", leaves this
# file in the machine's root folder; from then on GLib programs believe they run in a Flatpak.
ROOT_LEFTOVER = "/.flatpak-info"


def wait_for(predicate, timeout, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


def screen_row(display, x, y, width):
    """The pixel values (0xRRGGBB) of one row of the screen."""
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XGetImage.restype = ctypes.c_void_p
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XGetPixel.restype = ctypes.c_ulong
    xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    try:
        image = xlib.XGetImage(connection, xlib.XDefaultRootWindow(connection), x, y, width, 1,
                               0xFFFFFFFF, 2)
        return [xlib.XGetPixel(image, i, 0) & 0xFFFFFF for i in range(width)]
    finally:
        xlib.XCloseDisplay(connection)


class Display:
    """An X server with a window manager, for as long as the tests of a module run.

    `window_manager` starts the window manager on the display (given the display's
    environment) and returns its process; openbox by default."""

    def __init__(self, window_manager=None, screen="1280x1024x24"):
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        number = self.xvfb.stdout.readline().decode().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        env = dict(os.environ, DISPLAY=self.name)
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent"
        if window_manager is None:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # The first test of a class maps its windows at once (a test target's window once
            # never appeared while openbox was starting): the tests begin once openbox has taken
            # over the screen and announced itself on the root window, or after 10 s (openbox
            # once took longer than 20 s on a loaded machine; the tests then go on as before).
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and "window id" not in subprocess.run(
                    ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                    capture_output=True, text=True).stdout:
                time.sleep(0.02)
        else:
            try:
                self.wm = window_manager(env)
            except BaseException:
                # No tearDownClass follows a failed setUpClass: nothing may be left running.
                stop(self.xvfb, 5)
                raise

    def close(self):
        for p in (self.wm, self.xvfb):
            stop(p, 5)


ORDINARY_USER = "orvdesk-test"


def ordinary_user():
    """(uid, gid) of an ordinary user to run the program as: the test's own when it is not root;
    as root, the user `ORDINARY_USER`, made on first use. None when none can be had."""
    import pwd
    if os.geteuid() != 0:
        return os.geteuid(), os.getegid()
    try:
        entry = pwd.getpwnam(ORDINARY_USER)
    except KeyError:
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir",
                               "/nonexistent", "--shell", "/usr/sbin/nologin", ORDINARY_USER],
                              capture_output=True)
        if made.returncode not in (0, 9):  # 9: made meanwhile by another test
            return None
        entry = pwd.getpwnam(ORDINARY_USER)
    return entry.pw_uid, entry.pw_gid


def as_user(user):
    """Popen arguments that run a program as `user` ((uid, gid), or None for the test's own)."""
    if user is None or user == (os.geteuid(), os.getegid()):
        return {}
    return {"user": user[0], "group": user[1], "extra_groups": []}


class Shell:
    """One orvdesk run with its own home, page tree and test server; run as `user` ((uid, gid))
    when given, with its temporary folder handed to that user."""

    def __init__(self, display, page=None, files=None, user=None):
        self.user = user
        self.dir = tempfile.mkdtemp(prefix="orvit-")
        self.home = os.path.join(self.dir, "home")
        self.root = os.path.join(self.dir, "root")
        os.makedirs(self.home)
        shutil.copytree(PAGES, self.root)
        with open(os.path.join(self.root, "report.js"), "w") as f:
            f.write(REPORT_JS)
        if page is not None:
            self.write("apps/desk/index.html", page)
        for name, text in (files or {}).items():
            self.write(name, text)
        # Programs of the test (an office above all) keep their temporary files in the test's
        # own folder.
        self.tmp = os.path.join(self.dir, "tmp")
        os.makedirs(self.tmp)
        self.started_at = time.time()
        self.report_file = os.path.join(self.dir, "report.jsonl")
        ports_file = os.path.join(self.dir, "ports")
        self.server = subprocess.Popen(
            ["python3", SERVER, "--root", self.root, "--ports", "0,0,0",
             "--ports-file", ports_file, "--report-file", self.report_file])
        wait_for(lambda: os.path.exists(ports_file), 10, what="test server")
        with open(ports_file) as f:
            self.ports = [int(p) for p in f.read().strip().split(",")]
        self.servers = ["http://127.0.0.1:%d" % p for p in self.ports]
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": display.name,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            # The system's configuration folders: the test's own (empty unless the test writes
            # a configuration there), never the machine's /etc/xdg.
            "XDG_CONFIG_DIRS": os.path.join(self.dir, "xdg"),
            "XDG_RUNTIME_DIR": self.dir,
            "TMPDIR": self.tmp,
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
            "NO_AT_BRIDGE": "1",
            "ORVDESK_CONSOLE": "1",
            "no_proxy": "127.0.0.1,localhost",
            "NO_PROXY": "127.0.0.1,localhost",
        })
        self.log_path = os.path.join(self.dir, "orvdesk.log")
        self.proc = None
        # Whether start() names the test server's ports with --servers (else the program takes
        # its servers from the configuration files the test writes).
        self.servers_option = True
        self.root_leftover_before = os.path.lexists(ROOT_LEFTOVER)
        self.closed = False

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def configure(self, text, user=False):
        """Writes the program's configuration file: the system's (in the test's own system
        configuration folder) or, with `user`, the user's. Its path."""
        folder = self.env["XDG_CONFIG_HOME"] if user else self.env["XDG_CONFIG_DIRS"]
        path = os.path.join(folder, "OrvDesk", "orvdesk.conf")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    @property
    def data_dir(self):
        return os.path.join(self.env["XDG_DATA_HOME"], "OrvDesk")

    def url(self, path, server=0, host="127.0.0.1"):
        return "http://%s:%d%s" % (host, self.ports[server], path)

    def start(self, *extra, cwd=None):
        if self.proc is not None:
            self.log.close()  # a restart: the new run's log replaces the old one
        self.log = open(self.log_path, "w")
        if as_user(self.user):
            for folder, dirs, files in os.walk(self.dir):
                for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                    os.lchown(name, *self.user)
        servers = ["--servers", ",".join(self.servers)] if self.servers_option else []
        self.proc = subprocess.Popen(
            [ORVDESK] + servers + list(extra),
            env=self.env, stdout=self.log, stderr=subprocess.STDOUT, cwd=cwd,
            **as_user(self.user))
        return self

    def reports(self):
        if not os.path.exists(self.report_file):
            return []
        with open(self.report_file) as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_reports(self, count=1, timeout=30, where=None):
        """The reports once at least `count` have arrived (those matching `where`)."""
        def enough():
            # Reports first: a page may report and then end the program (quit).
            got = [r for r in self.reports() if where is None or where(r)]
            if len(got) >= count:
                return got
            self.check_running()
            return None
        return wait_for(enough, timeout, what="%d page report(s)" % count)

    def check_running(self):
        if self.proc is not None and self.proc.poll() is not None:
            raise AssertionError("orvdesk ended with %s:\n%s" % (self.proc.returncode,
                                                                 self.log_text()))

    def program_log(self):
        """The text of the program's own log file (below the test's HOME), or ""."""
        path = os.path.join(self.home, ".local", "state", "OrvDesk", "orvdesk.log")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def log_text(self):
        try:
            with open(self.log_path) as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def descendants(self):
        """(pid, command) of every process below the program (the web processes among them)."""
        return descendants(self.proc.pid)

    def close(self):
        if self.closed:
            return
        self.closed = True
        if self.proc is not None:
            stop(self.proc)
            self.log.close()
        stop(self.server)
        remove_dead_office_pipes(self.started_at)
        problems = self.leftovers()
        if os.environ.get("ORVDESK_KEEP_TEST_DIRS") is None:
            shutil.rmtree(self.dir, ignore_errors=True)
        if problems:
            raise AssertionError("the program left " + ", ".join(problems))

    def leftovers(self):
        """What the run left outside its own temporary folders, or of its own that it should
        have removed: the file in "/" (removed here, so that one failing test does not spoil the
        machine) and, after an end by `quit` or a signal, the private socket folder."""
        found = []
        if not self.root_leftover_before and os.path.lexists(ROOT_LEFTOVER):
            os.unlink(ROOT_LEFTOVER)
            found.append(ROOT_LEFTOVER)
        if self.proc is not None and self.proc.returncode in (0, -signal.SIGTERM):
            found += [os.path.join(self.dir, n) for n in os.listdir(self.dir)
                      if n.startswith("orvdesk-")]
        return found


def remove_dead_office_pipes(since):
    """Removes the sockets an office keeps in /tmp whatever TMPDIR says (its pipes), made since
    `since` by an office that has ended without removing them (the tests kill offices)."""
    prefix = "OSL_PIPE_%d_" % os.getuid()
    for name in os.listdir("/tmp"):
        path = os.path.join("/tmp", name)
        try:
            st = os.lstat(path)
        except FileNotFoundError:
            continue
        if not name.startswith(prefix) or not stat.S_ISSOCK(st.st_mode) or st.st_mtime < since:
            continue
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
            try:
                probe.connect(path)
            except ConnectionRefusedError:
                os.unlink(path)
            except OSError:
                pass


class ShellTestCase(unittest.TestCase):
    """Tests that run orvdesk; one display for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def session_bus(self, user=None):
        """A private D-Bus session bus for this test (of `user`, see Shell); its address. Ended
        at the test's end."""
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               **as_user(user))
        self.addCleanup(bus.stdout.close)
        self.addCleanup(stop, bus)
        return bus.stdout.readline().strip()

    # The office interface (SAL_USE_VCLPLUGIN) of every office the test starts, directly or
    # through the shell; None: the office chooses. See office_interfaces().
    office_interface = None

    def shell(self, page=None, files=None, start=True, user=None):
        s = Shell(self.display, page, files, user)
        if self.office_interface:
            s.env["SAL_USE_VCLPLUGIN"] = self.office_interface
        self.addCleanup(s.close)
        if start:
            s.start()
        return s


OFFICE_PROGRAM = "/usr/lib/libreoffice/program"


class PageJobs:
    """For a test case whose page (`jobs_page`, a script) reports {ready: true} and then runs
    the jobs the test puts up as job1.json, job2.json, ... in turn, reporting {job: n, ...}."""
    jobs_page = None

    def new_shell(self):
        s = self.shell(page(self.jobs_page), start=False)
        s.jobs = 0
        return s

    def launch(self, s):
        s.start()
        s.wait_reports(1, timeout=90, where=lambda r: r.get("ready"))
        return s

    def put_job(self, s, job):
        """Puts up the next job; the page's report of it."""
        s.jobs += 1
        n = s.jobs
        path = os.path.join(s.root, "job%d.json" % n)
        with open(path + ".tmp", "w") as f:
            json.dump(job, f)
        os.replace(path + ".tmp", path)
        return s.wait_reports(1, timeout=60, where=lambda r: r.get("job") == n)[0]


def office_interfaces():
    """The office's user interfaces installed here, as SAL_USE_VCLPLUGIN names them: the plain
    X11 one, GTK 3 (what GNOME, Xfce, Cinnamon and MATE desktops install) and KDE's."""
    plugins = (("gen", "libvclplug_genlo.so"), ("gtk3", "libvclplug_gtk3lo.so"),
               ("kf5", "libvclplug_kf5lo.so"))
    return [name for name, lib in plugins if os.path.exists(os.path.join(OFFICE_PROGRAM, lib))]


def for_each_office_interface(namespace, tests, base):
    """Adds to `namespace` (a module's globals()) one test class per installed office
    interface, named after `tests` (a class holding the test methods) and the interface."""
    for name in office_interfaces():
        cls = type("%s_%s" % (tests.__name__, name), (tests, base), {"office_interface": name})
        cls.__module__ = namespace["__name__"]
        namespace[cls.__name__] = cls


def page(body_script, head=""):
    """A start page that runs the script once loaded."""
    return ("<!doctype html><html><head><meta charset='utf-8'>%s"
            "<script src='/report.js'></script></head><body><script>%s</script></body></html>"
            % (head, body_script))


def shell_window(s):
    """The X id of the shell's top-level window (WM_NAME exactly "OrvDesk"). The XEmbed tray
    icon's window carries the same name once the icon exists (shown or waiting for a tray); it
    is told apart by its _XEMBED_INFO."""
    def find():
        ids = subprocess.run(["xdotool", "search", "--name", "OrvDesk"], env=s.env,
                             capture_output=True, text=True).stdout.split()
        for wid in ids:
            props = subprocess.run(["xprop", "-id", wid, "WM_NAME", "_XEMBED_INFO"], env=s.env,
                                   capture_output=True, text=True).stdout
            name = [line for line in props.splitlines() if line.startswith("WM_NAME")]
            if name and name[0].endswith('= "OrvDesk"') and "_XEMBED_INFO(" not in props:
                return wid
        return None
    return wait_for(find, 20, what="the shell window")


def start_trayer(test, s):
    """An XEmbed system tray (trayer) at the bottom left, ended with the test; the id of its
    panel window once it is there."""
    tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "left", "--widthtype",
                             "pixel", "--width", "64", "--heighttype", "pixel", "--height",
                             "32", "--SetDockType", "false", "--SetPartialStrut", "false"],
                            env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    test.addCleanup(tray.wait)
    test.addCleanup(tray.terminate)

    def panel():
        for wid in subprocess.run(["xdotool", "search", "--class", "trayer"], env=s.env,
                                  capture_output=True, text=True).stdout.split():
            if '"panel"' in subprocess.run(["xwininfo", "-id", wid], env=s.env,
                                           capture_output=True, text=True).stdout:
                return wid
        return None
    return wait_for(panel, 10, what="the tray")


def geometry(s, wid):
    out = subprocess.run(["xwininfo", "-id", wid], env=s.env, capture_output=True, text=True,
                         check=True).stdout
    v = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height",
                    "Map State"):
            if line.startswith(key + ":"):
                v[key] = line.split(":", 1)[1].strip()
    return "%s,%s,%s,%s" % (v["Absolute upper-left X"], v["Absolute upper-left Y"],
                            v["Width"], v["Height"]), v["Map State"]


def descendants(pid):
    """(pid, command) of every process below the process `pid`."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,comm="],
                         capture_output=True, text=True).stdout
    rows = [line.split(None, 2) for line in out.splitlines() if line.strip()]
    found, frontier = [], {pid}
    while frontier:
        below = [(int(p), c) for p, pp, c in rows if int(pp) in frontier]
        found += below
        frontier = {p for p, _ in below}
    return found


def stop(p, timeout=10):
    """Ends a process the test started: terminate, then kill after `timeout` seconds."""
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def memory_kb(pid):
    """(VmRSS, Pss) of a process in KiB."""
    rss = pss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    return rss, pss


def ods_cells(path):
    """{(row, column): text} of the first sheet of a flat OpenDocument spreadsheet."""
    t = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    p = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}p"
    sheet = ET.parse(path).getroot().find(".//%stable" % t)
    found, row = {}, 0
    for r in sheet.iter(t + "table-row"):
        col = 0
        for c in r:
            text = "\n".join("".join(x.itertext()) for x in c.findall(p))
            if text:
                found[(row, col)] = text
            col += int(c.get(t + "number-columns-repeated", "1"))
        row += int(r.get(t + "number-rows-repeated", "1"))
    return found
