"""A headless KDE Wayland session for tests: KWin on a virtual output with XWayland, a private
session bus carrying KWin's own services, and the desktop portal with its KDE backend.

Everything lives in one temporary folder (home, runtime folder, logs); the X server's socket
is abstract (no file in /tmp/.X11-unix). The session is ended with close()."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

from harness import stop, wait_for

KWIN = "/usr/bin/kwin_wayland"
PORTAL = "/usr/libexec/xdg-desktop-portal"
PORTAL_KDE = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"


def available():
    """Why a session cannot run here, or None."""
    for path in (KWIN, PORTAL, PORTAL_KDE, "/usr/bin/Xwayland"):
        if not os.path.exists(path):
            return path + " is not installed"
    return None


def remove_stale_flatpak_info():
    """An empty /.flatpak-info left by an earlier sandboxed run makes GLib and the portal take
    every program for a Flatpak; such a leftover is removed (a real one has content)."""
    try:
        if os.path.isfile("/.flatpak-info") and os.path.getsize("/.flatpak-info") == 0:
            os.remove("/.flatpak-info")
    except OSError:
        pass


def free_x_socket():
    """A listening abstract X socket on a free display number: (socket, number)."""
    for n in range(100, 1000):
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.bind("\0/tmp/.X11-unix/X%d" % n)
        except OSError:
            s.close()
            continue
        s.listen(64)
        return s, n
    raise RuntimeError("no free X display number")


def bus_names(env):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus",
                          "--method", "org.freedesktop.DBus.ListNames"],
                         env=env, capture_output=True, text=True).stdout
    return out


class WaylandSession:
    def __init__(self, portals=True):
        remove_stale_flatpak_info()
        self.dir = tempfile.mkdtemp(prefix="orvwl-")
        self.home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.home)
        os.makedirs(runtime, mode=0o700)
        # The session's programs (an office above all) keep their temporary files in its folder.
        tmp = os.path.join(self.dir, "tmp")
        os.makedirs(tmp)
        self.procs = []
        self.logs = []
        self.socket_name = "orvwl-%d" % os.getpid()
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "QT_QPA_PLATFORM",
                     "SESSION_MANAGER", "DESKTOP_SESSION"):
            self.env.pop(name, None)
        self.env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "TMPDIR": tmp,
            "XDG_CURRENT_DESKTOP": "KDE",
            "XDG_SESSION_TYPE": "wayland",
            "KDE_FULL_SESSION": "true",
            "NO_AT_BRIDGE": "1",
        })
        try:
            self._start(portals)
        except BaseException:
            self.close()
            raise

    def _spawn(self, name, args, env=None, **kw):
        log = open(os.path.join(self.dir, name + ".log"), "w")
        self.logs.append(log)
        p = subprocess.Popen(args, env=env or self.env, stdout=log, stderr=subprocess.STDOUT,
                             **kw)
        self.procs.append(p)
        return p

    def _start(self, portals):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=self.env)
        self.procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        bus.stdout.close()
        # The installed program carries a file capability that a container may refuse to
        # grant ("Operation not permitted"); a copy has none.
        kwin = os.path.join(self.dir, "kwin_wayland")
        shutil.copy(KWIN, kwin)
        xsock, number = free_x_socket()
        self.display = ":%d" % number
        self.name = self.display   # as the harness's Display names its X server
        started = os.path.join(self.dir, "started")
        try:
            self.kwin = self._spawn("kwin", [
                kwin, "--virtual", "--width", "1920", "--height", "1080", "--xwayland",
                "--xwayland-fd", str(xsock.fileno()), "--xwayland-display", self.display,
                "--socket", self.socket_name, "--no-lockscreen",
                # Started once XWayland is up.
                "touch " + started], pass_fds=[xsock.fileno()])
        finally:
            xsock.close()
        wait_for(lambda: os.path.exists(started) or self.kwin.poll() is not None, 60,
                 what="KWin and XWayland")
        if self.kwin.poll() is not None:
            raise RuntimeError("kwin_wayland ended:\n" + self.log("kwin"))
        wait_for(lambda: "org.kde.kglobalaccel" in bus_names(self.env), 30,
                 what="KWin's global shortcuts")
        self.env["WAYLAND_DISPLAY"] = self.socket_name
        self.env["DISPLAY"] = self.display
        # Services the bus starts on demand must see the session, so the bus learns it
        # before anything asks for one.
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                        "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.UpdateActivationEnvironment",
                        "{%s}" % ", ".join("'%s': '%s'" % (k, self.env[k]) for k in (
                            "WAYLAND_DISPLAY", "DISPLAY", "XDG_CURRENT_DESKTOP",
                            "XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                            "XDG_CACHE_HOME", "XDG_SESSION_TYPE"))],
                       env=self.env, check=True, capture_output=True)
        if portals:
            self._spawn("portal-kde", [PORTAL_KDE], env=dict(self.env, QT_QPA_PLATFORM="wayland"))
            wait_for(lambda: "org.freedesktop.impl.portal.desktop.kde" in bus_names(self.env),
                     30, what="the KDE portal backend")
            # The proxy resolver GLib picks on a KDE desktop may stall the portal's start for
            # minutes (it asks for the desktop's proxy settings); the tests need none.
            self._spawn("portal", [PORTAL, "--verbose"],
                        env=dict(self.env, GIO_USE_PROXY_RESOLVER="dummy"))
            wait_for(lambda: "org.freedesktop.portal.Desktop" in bus_names(self.env), 120,
                     what="the desktop portal")

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name + ".log")) as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def close(self):
        for p in reversed(self.procs):
            stop(p, 5)
        for log in self.logs:
            log.close()
        remove_stale_flatpak_info()
        if os.environ.get("ORVDESK_KEEP_TEST_DIRS") is None:
            shutil.rmtree(self.dir, ignore_errors=True)
